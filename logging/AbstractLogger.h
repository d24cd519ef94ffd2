// The logger interface: what code holds when it logs without knowing the logger's class.
// Fourteen operations in fixed slot order; zolt::Logger is the one implementation. The
// platform utilities call only `log` (slot 6) as (level, "", component, format, values).
// No data, no base and, by design, no virtual destructor: nobody deletes through it.
#pragma once

#include <cstdarg>

#include "logging/Log_Level.h"

namespace zolt {

class AbstractLogger {
public:
    virtual void trace(char const* format, ...) = 0;                                   // 0
    virtual void debug(char const* format, ...) = 0;                                   // 1
    virtual void info(char const* format, ...) = 0;                                    // 2
    virtual void warn(char const* extra1, char const* format, ...) = 0;                // 3
    virtual void error(char const* extra1, char const* format, ...) = 0;               // 4
    virtual void fatal(char const* extra1, char const* format, ...) = 0;               // 5
    virtual void log(Log_Level level, char const* extra1, char const* extra2,
                     char const* format, ...) = 0;                                     // 6
    virtual void logit(Log_Level level, char const* extra1, char const* extra2,
                       char const* format, va_list args) = 0;                          // 7
    virtual void logTrace(char const* component, char const* format, ...) = 0;         // 8
    virtual void logDebug(char const* component, char const* format, ...) = 0;         // 9
    virtual void logInfo(char const* component, char const* format, ...) = 0;          // 10
    virtual void logWarn(char const* component, char const* extra1,
                         char const* format, ...) = 0;                                 // 11
    virtual void logError(char const* component, char const* extra1,
                          char const* format, ...) = 0;                                // 12
    virtual void logFatal(char const* component, char const* extra1,
                          char const* format, ...) = 0;                                // 13

protected:
    ~AbstractLogger() = default;
};

} // namespace zolt
