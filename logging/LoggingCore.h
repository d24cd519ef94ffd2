// The process-wide registry of log targets: it files targets (not owned) under target
// identifiers and hands every message and header block of a channel to all targets filed
// under the channel's identifier, in filing order. It does no formatting, filtering or
// locking of its own: callers serialise registration, unregistration and logging among their
// own threads; getInstance alone is safe from any thread.
//
// Error contract: registerTarget and unregisterTarget return false for a null target and as
// described below (registration also when memory runs out); messages for identifiers without
// targets are dropped silently. Nothing here logs or throws.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "logging/Log_Level.h"
#include "logging/stLogHeader.h"

namespace zolt {

class LogTargetBase;

class LoggingCore {
public:
    // The one registry of the process, made on first use and never destroyed, so a thread
    // that still logs while the process exits finds it intact.
    static LoggingCore* getInstance();
    // Neither tells nor deletes the targets.
    ~LoggingCore();

    // Prepares the target (onRegisterTarget) and files it under its current identifier.
    // A target already filed there is prepared again but not filed or counted twice.
    bool registerTarget(LogTargetBase* target);
    // Removes one filing; the last one calls onUnregisterTarget, whose result is returned.
    // True for an identifier without targets; false when the target is not in its list.
    bool unregisterTarget(LogTargetBase* target);

    // Each target filed under targetIdentifier gets writeLog with its own copy of `args`.
    void log(char const* targetIdentifier, Log_Level level, char const* sessionId,
             char const* domain, char const* subDomain, char const* component,
             char const* extra1, char const* extra2, char const* format, va_list args,
             uint64_t timestampMs);
    // The same for a literal message: written as it stands, without printf expansion. A file
    // target (zolt::LogTargetDefault) takes it through writeLogArgs; any other target gets it
    // through writeLog as the one value of "%s".
    void log(char const* targetIdentifier, Log_Level level, char const* sessionId,
             char const* domain, char const* subDomain, char const* component,
             char const* extra1, char const* extra2, char const* message,
             uint64_t timestampMs);
    void logHeader(char const* targetIdentifier, Log_Level level, char const* sessionId,
                   char const* domain, char const* subDomain, char const* component,
                   stLogHeader* header);

    // The process id as decimal text.
    static std::string generateSessionId();

private:
    LoggingCore() = default;
    LoggingCore(LoggingCore const&) = delete;
    LoggingCore& operator=(LoggingCore const&) = delete;

    // The targets filed under the identifier; null for a null identifier or one without any.
    std::vector<LogTargetBase*> const* filedUnder(char const* targetIdentifier) const;

    // Ordered by byte comparison of the identifiers; the transparent comparison lets a
    // message look its identifier up without making a string of it.
    std::map<std::string, std::vector<LogTargetBase*>, std::less<>> targets;
};

} // namespace zolt
