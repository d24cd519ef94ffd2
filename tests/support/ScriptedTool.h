// Scripted stand-ins for command-line tools: small shell scripts that a test writes into its
// machine root (or onto a PATH folder of its own), which record the arguments they were given
// and answer from fixture files. Arguments are recorded NUL-separated, so blanks, quotes,
// newlines and non-UTF-8 bytes come back exactly as the tool received them.
#pragma once

#include <string>
#include <vector>

#include "support/ScopedEnvironment.h"

namespace kximtest {

// Writes an executable "#!/bin/sh" script with the body (parent folders are made).
void writeScript(const std::string &path, const std::string &body);

// The shell line that appends the script's arguments to the record file, NUL-separated, one
// call per line ended by a NUL-framed newline marker, so several runs can be told apart.
std::string recordArgumentsLine(const std::string &recordFile);

// The runs recorded by recordArgumentsLine, each its argument list; empty when there is no
// record file.
std::vector<std::vector<std::string>> readRecordedRuns(const std::string &recordFile);

// A text quoted for /bin/sh with single quotes.
std::string shellQuote(const std::string &text);

// Sets PATH for the lifetime of the object and restores it afterwards.
class ScopedPath {
public:
    explicit ScopedPath(const std::string &value) { environment_.set("PATH", value); }

private:
    ScopedEnvironment environment_;
};

} // namespace kximtest
