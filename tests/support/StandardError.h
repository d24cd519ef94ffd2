// What a piece of code writes to this process's standard error: fd 2 goes to a file in the
// given folder while fn runs, and is put back afterwards. Not thread-safe: other threads'
// output meanwhile is captured too.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/MachineRootTest.h"

namespace kximtest {

template <typename Fn>
std::string standardErrorOf(const std::string& folder, Fn fn) {
    const std::string path = folder + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    std::FILE* sink = std::fopen(path.c_str(), "w");
    if (sink) {
        ::dup2(::fileno(sink), 2);
    }
    fn();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    if (sink) {
        std::fclose(sink);
    }
    return readFile(path);
}

} // namespace kximtest
