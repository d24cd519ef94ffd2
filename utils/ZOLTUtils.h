// The module-wide logging hooks of the platform utilities, and the one rule by which every
// utility that reports a message chooses where it goes:
//   1. its logger argument (a zolt::AbstractLogger), operation `log`
//      (level, "", component, format, values);
//   2. else the hook function zoltUtilsLogMessageFnPtr, read once for the message,
//      called as (level, "ZOLTUtils", component, "", "", format, values);
//   3. else the hook object zoltUtilsLogger, as in 1;
//   4. else the message is dropped.
// The utilities never format a message themselves: format and values are handed on.
#pragma once

#include <atomic>
#include <type_traits>

#include "logging/AbstractLogger.h"
#include "utils/LogMessageFnPtr.h"

// Both hooks are null when the module is loaded; only ZOLTUtils::SetLogger changes them.
// Each is one atomic pointer-sized value, so a message never sees a half-changed hook.
extern std::atomic<LogMessageFnPtr> zoltUtilsLogMessageFnPtr;
extern std::atomic<zolt::AbstractLogger*> zoltUtilsLogger;

namespace ZOLTUtils {

// Installs the hooks: fn is a LogMessageFnPtr, logger a zolt::AbstractLogger; either may be
// null. Always true.
bool SetLogger(void* fn, void* logger);

// Reports one message of a utility by the rule above. `logger` is the operation's logger
// argument (null when it has none). The values must be what printf takes: numbers and C
// strings, never a std::string.
template <typename... Values>
void LogUtilityMessage(void* logger, int level, char const* component, char const* format,
                       Values... values) {
    static_assert(((std::is_arithmetic<Values>::value || std::is_pointer<Values>::value) && ...),
                  "log values must be numbers or C strings");
    if (logger) {
        static_cast<zolt::AbstractLogger*>(logger)->log(static_cast<zolt::Log_Level>(level), "",
                                                        component, format, values...);
        return;
    }
    if (LogMessageFnPtr fn = zoltUtilsLogMessageFnPtr.load()) {
        fn(level, "ZOLTUtils", component, "", "", format, values...);
        return;
    }
    if (zolt::AbstractLogger* hook = zoltUtilsLogger.load()) {
        hook->log(static_cast<zolt::Log_Level>(level), "", component, format, values...);
    }
}

} // namespace ZOLTUtils
