// LogTargetConsole: a file log target that writes nothing. The session's summary logger
// holds one pointed at its log file but never registers it, so no message reaches it; a
// line handed to it anyway is dropped.
#pragma once

#include "logging/LogTargetDefault.h"

class LogTargetConsole : public zolt::LogTargetDefault {
public:
    explicit LogTargetConsole(char const* identifier);
    ~LogTargetConsole() override;

    // Drops the line.
    void WriteStream(char const* line) override;
};
