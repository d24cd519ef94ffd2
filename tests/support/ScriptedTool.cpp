#include "support/ScriptedTool.h"

#include <sys/stat.h>

#include <cstdlib>

#include "support/MachineRootTest.h"

namespace kximtest {

void writeScript(const std::string &path, const std::string &body) {
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    if (chmod(path.c_str(), 0755) != 0) {
        ADD_FAILURE() << "chmod failed for " << path;
    }
}

// A single quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
// added and the quoting reopened: it's becomes 'it'\''s'.
std::string shellQuote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string recordArgumentsLine(const std::string &recordFile) {
    // Each run: its arguments, each followed by NUL, then the marker "\001END\001" and NUL.
    // A loop rather than printf "$@": printf with no arguments would still print one item.
    return "for kximArgument in \"$@\"; do printf '%s\\0' \"$kximArgument\" >> " +
           shellQuote(recordFile) + "; done\nprintf '\\001END\\001\\0' >> " +
           shellQuote(recordFile);
}

std::vector<std::vector<std::string>> readRecordedRuns(const std::string &recordFile) {
    std::vector<std::vector<std::string>> runs;
    if (!exists(recordFile)) {
        return runs;
    }
    std::string content = readFile(recordFile);
    // Collects one run until its marker: arguments "a" and "" give {"a", ""}, a run without
    // arguments gives an empty list, and a run whose marker is absent is dropped.
    std::vector<std::string> current;
    std::string::size_type start = 0;
    while (start < content.size()) {
        std::string::size_type end = content.find('\0', start);
        if (end == std::string::npos) {
            break;
        }
        std::string item = content.substr(start, end - start);
        start = end + 1;
        if (item == "\001END\001") {
            runs.push_back(current);
            current.clear();
        } else {
            current.push_back(item);
        }
    }
    return runs;
}

} // namespace kximtest
