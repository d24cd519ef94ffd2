// Small helpers that suites of every folder use: the lines of a text, whether a path is a
// plain file (not through a link), and readable names for the cases of parameterised suites.
#pragma once

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

namespace kximtest {

// The lines of a text without their line ends; a last line without one counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// True when the path names a regular file itself, not a link to one.
inline bool isRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A case's text as a test name: letters and digits kept, everything else '_' ("empty" for an
// empty text), so ctest and failure reports say which case it is instead of showing bytes.
inline std::string testNameOf(const std::string& text) {
    if (text.empty())
        return "empty";
    std::string name = text;
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return name;
}

} // namespace kximtest
