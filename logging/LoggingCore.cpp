#include "logging/LoggingCore.h"

#include <unistd.h>

#include <algorithm>

#include "logging/ArgumentList.h"
#include "logging/LogTargetBase.h"
#include "logging/LogTargetDefault.h"
#include "logging/zolt.h"

namespace zolt {

namespace {

// Calls target.writeLog with a one-value argument list holding `message`.
void writeThroughSlot5(LogTargetBase& target, Log_Level level, char const* sessionId,
                       char const* domain, char const* subDomain, char const* component,
                       char const* extra1, char const* extra2, uint64_t timestampMs,
                       char const* format, ...) {
    va_list args;
    va_start(args, format);
    target.writeLog(level, sessionId, domain, subDomain, component, extra1, extra2, format,
                    args, timestampMs, true);
    va_end(args);
}

// Hands a literal message (no values, written as it stands) to one target. The file target
// writes it whole through its own entry; a target that implements slot 5 only receives it as
// the one value of "%s".
void writeLiteral(LogTargetBase* target, Log_Level level, char const* sessionId,
                  char const* domain, char const* subDomain, char const* component,
                  char const* extra1, char const* extra2, char const* message,
                  uint64_t timestampMs) {
    if (auto* file = dynamic_cast<LogTargetDefault*>(target)) {
        file->writeLogArgs(level, sessionId, domain, subDomain, component, extra1, extra2,
                           message, nullptr, timestampMs, true);
    } else if (message) {
        writeThroughSlot5(*target, level, sessionId, domain, subDomain, component, extra1,
                          extra2, timestampMs, "%s", message);
    }
}

} // namespace

LoggingCore* LoggingCore::getInstance() {
    // Made once, thread-safely, and never destroyed: a host may return from main while a
    // thread of a product-install library still logs (a session never ended), and that
    // thread must not find the registry taken apart under it by the exit handlers.
    static LoggingCore* const instance = new LoggingCore();
    return instance;
}

LoggingCore::~LoggingCore() = default;

// Null is sorted out first because it cannot be compared with the std::string keys. The result
// points into the map and ends when that identifier's list is erased.
std::vector<LogTargetBase*> const* LoggingCore::filedUnder(char const* targetIdentifier) const {
    if (!targetIdentifier) {
        return nullptr;
    }
    auto found = targets.find(targetIdentifier);
    return found == targets.end() ? nullptr : &found->second;
}

bool LoggingCore::registerTarget(LogTargetBase* target) {
    if (!target) {
        return false;
    }
    // Preparation comes before filing, so a target that refuses is not filed by this call.
    if (!target->onRegisterTarget()) {
        return false;
    }
    try {
        std::vector<LogTargetBase*>& filed = targets[target->getIdentifier()];
        if (std::find(filed.begin(), filed.end(), target) != filed.end()) {
            return true;
        }
        // Filing precedes counting: if push_back throws, the count is untouched and the handler
        // has at most an empty list to remove.
        filed.push_back(target);
        target->incrementRefCount();
        return true;
    } catch (...) {
        // Out of memory: nothing filed, and no empty list left behind.
        auto found = targets.find(target->getIdentifier());
        if (found != targets.end() && found->second.empty()) {
            targets.erase(found);
        }
        return false;
    }
}

bool LoggingCore::unregisterTarget(LogTargetBase* target) {
    if (!target) {
        return false;
    }
    // The look-up uses the identifier the target has now, so it must match the one it was filed
    // under.
    auto found = targets.find(target->getIdentifier());
    if (found == targets.end()) {
        return true;
    }
    std::vector<LogTargetBase*>& filed = found->second;
    auto position = std::find(filed.begin(), filed.end(), target);
    if (position == filed.end()) {
        return false;
    }
    bool result = true;
    target->decrementRefCount();
    // If only filings are counted, a target filed under two identifiers stands at 2: the first
    // removal leaves 1 and stays quiet, the second reaches 0 and calls onUnregisterTarget.
    if (target->getRefCount() == 0) {
        result = target->onUnregisterTarget();
    }
    // The filing goes even when onUnregisterTarget returned false; the caller only learns of it
    // through the result.
    filed.erase(position);
    if (filed.empty()) {
        targets.erase(found);
    }
    return result;
}

void LoggingCore::log(char const* targetIdentifier, Log_Level level, char const* sessionId,
                      char const* domain, char const* subDomain, char const* component,
                      char const* extra1, char const* extra2, char const* format,
                      va_list args, uint64_t timestampMs) {
    std::vector<LogTargetBase*> const* filed = filedUnder(targetIdentifier);
    if (!filed) {
        return;
    }
    // A null list (Logger::logit(..., nullptr) hands one on) cannot be copied: the format is
    // then the message itself, as in the literal overload.
    bool const literal = isNullArgumentList(args);
    for (LogTargetBase* target : *filed) {
        if (literal) {
            writeLiteral(target, level, sessionId, domain, subDomain, component, extra1, extra2,
                         format, timestampMs);
            continue;
        }
        // Each target consumes its own copy, so every one expands the same message.
        va_list copy;
        va_copy(copy, args);
        target->writeLog(level, sessionId, domain, subDomain, component, extra1, extra2, format,
                         copy, timestampMs, true);
        va_end(copy);
    }
}

void LoggingCore::log(char const* targetIdentifier, Log_Level level, char const* sessionId,
                      char const* domain, char const* subDomain, char const* component,
                      char const* extra1, char const* extra2, char const* message,
                      uint64_t timestampMs) {
    std::vector<LogTargetBase*> const* filed = filedUnder(targetIdentifier);
    if (!filed) {
        return;
    }
    for (LogTargetBase* target : *filed) {
        writeLiteral(target, level, sessionId, domain, subDomain, component, extra1, extra2,
                     message, timestampMs);
    }
}

void LoggingCore::logHeader(char const* targetIdentifier, Log_Level level, char const* sessionId,
                            char const* domain, char const* subDomain, char const* component,
                            stLogHeader* header) {
    std::vector<LogTargetBase*> const* filed = filedUnder(targetIdentifier);
    if (!filed) {
        return;
    }
    // All targets receive the same header pointer in turn, so a change made by one would reach the
    // next.
    for (LogTargetBase* target : *filed) {
        target->logHeader(level, sessionId, domain, subDomain, component, header, true);
    }
}

// The text stays the same for the life of the process, but a forked child gets its own.
std::string LoggingCore::generateSessionId() {
    return getStringFromInt(static_cast<int>(getpid()));
}

} // namespace zolt
