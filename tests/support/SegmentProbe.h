// Test helpers for the segment and header logic of the file target: a subclass that opens the
// protected state they work on, readers that split a log file into lines and fields, and a
// fixed time zone for date tests.
#pragma once

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "logging/LogTargetDefault.h"
#include "support/Helpers.h"
#include "support/ScopedEnvironment.h"

namespace segtest {

class SegmentProbe : public zolt::LogTargetDefault {
public:
    explicit SegmentProbe(char const* identifier = "probe") : LogTargetDefault(identifier) {}
    using LogTargetDefault::header;
    using LogTargetDefault::headerPending;
    using LogTargetDefault::lastLogTime;
    using LogTargetDefault::lastSegmentCheck;
    using LogTargetDefault::level;
    using LogTargetDefault::logFilePath;
    using LogTargetDefault::stream;

    // One message written literally, as the registry writes it (lock taken when useLock).
    void line(char const* text, bool useLock = true, uint64_t timestampMs = 0) {
        writeLogArgs(zolt::INFO, "sid", "dom", "sub", "comp", nullptr, nullptr, text, nullptr,
                     timestampMs, useLock);
    }
};

using kximtest::linesOf;

// The fields of one log line, split at the separator " | " (eleven for a well-formed line;
// the message, the last one, is everything after the tenth separator).
inline std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() < 10) {
        size_t bar = line.find(" | ", start);
        if (bar == std::string::npos) break;
        fields.push_back(line.substr(start, bar - start));
        start = bar + 3;
    }
    fields.push_back(line.substr(start));
    return fields;
}

inline std::string messageOf(const std::string& line) { return fieldsOf(line).back(); }

inline std::vector<std::string> messagesOf(const std::string& content) {
    std::vector<std::string> messages;
    for (const auto& line : linesOf(content)) messages.push_back(messageOf(line));
    return messages;
}

// Fixes the time zone for date tests (no daylight saving) and restores it afterwards.
class FixedZone {
public:
    explicit FixedZone(const char* zone) { environment_.set("TZ", zone); }

private:
    kximtest::ScopedEnvironment environment_;
};

inline std::string localText(time_t when, const char* format) {
    struct tm parts {};
    localtime_r(&when, &parts);
    char text[64];
    strftime(text, sizeof text, format, &parts);
    return text;
}

} // namespace segtest
