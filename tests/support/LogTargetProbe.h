// Test access to a file log target's state: zolt::LogTargetDefault with its protected fields
// readable and settable, and an optional capture of the finished lines handed to WriteStream.
#pragma once

#include <string>
#include <vector>

#include "logging/LogTargetDefault.h"
#include "logging/LoggingCore.h"

namespace kximtest {

class LogTargetProbe : public zolt::LogTargetDefault {
public:
    explicit LogTargetProbe(char const* identifier = "probe")
        : zolt::LogTargetDefault(identifier) {}
    // A test's target leaves the registry before it dies, so no filing outlives it.
    ~LogTargetProbe() override {
        for (uint32_t filings = getRefCount(); filings > 0; --filings) {
            zolt::LoggingCore::getInstance()->unregisterTarget(this);
        }
    }

    // When capturing, lines are recorded instead of written to the file.
    bool capture = false;
    std::vector<std::string> captured;
    void WriteStream(char const* line) override {
        if (capture) {
            captured.emplace_back(line);
            return;
        }
        zolt::LogTargetDefault::WriteStream(line);
    }

    int32_t levelField() const { return level; }
    void setLevelField(int32_t value) { level = value; }
    std::string const& pathField() const { return logFilePath; }
    void setPathField(std::string const& path) { logFilePath = path; }
    std::string const& fileNameField() const { return fileName; }
    std::string const& separatorField() const { return separator; }
    void setSeparatorField(std::string const& text) { separator = text; }
    bool validField() const { return isValid; }
    bool registeredField() const { return isRegistered; }
    std::fstream& streamField() { return stream; }
    zolt::BinaryLock* lockField() const { return lock; }
    bool threadIdField() const { return threadIdSupported; }
    void setThreadIdField(bool value) { threadIdSupported = value; }
    time_t lastLogTimeField() const { return lastLogTime; }
    void setLastLogTimeField(time_t value) { lastLogTime = value; }
    time_t lastSegmentCheckField() const { return lastSegmentCheck; }
    void setLastSegmentCheckField(time_t value) { lastSegmentCheck = value; }
    bool headerPendingField() const { return headerPending; }
    void setHeaderPendingField(bool value) { headerPending = value; }
    std::vector<std::string> const& tagNamesField() const { return xmlTagNames; }
};

} // namespace kximtest
