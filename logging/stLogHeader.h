// The header block of a log segment as it travels through the logger, the registry and
// the targets. The caller keeps ownership of a record it hands on; receivers read it and,
// for a merging record, copy its entries.
#pragma once

#include <map>
#include <string>

namespace zolt {

struct stLogHeader {
    std::string topLine;                      // first line, written only when not empty
    std::map<std::string, std::string> lines; // label -> value, in byte order of the labels
    std::string bottomLine;                   // last line, written only when not empty
    bool merge = false;                       // true: merged into the target's default header
};

} // namespace zolt
