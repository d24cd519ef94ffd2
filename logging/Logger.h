// The log channel: the one implementation of zolt::AbstractLogger. A channel carries five
// texts: the target identifier, which selects the targets filed in zolt::LoggingCore, and
// the session id, domain, sub-domain and component that every line it writes repeats. Slots
// 0 to 6 reach logit through the virtual table; slots 8 to 13 bypass it and put their first
// argument in place of the channel's component for that one message.
//
// Error contract: a null format, or a null text an operation requires, makes the operation do
// nothing; there is no error report. The channel holds no targets, takes no lock and throws
// nothing; a message for an identifier without targets goes nowhere.
#pragma once

#include <cstdarg>
#include <string>

#include "logging/AbstractLogger.h"
#include "logging/Log_Level.h"
#include "logging/stLogHeader.h"

namespace zolt {

class LoggingCore;

class Logger : public AbstractLogger {
public:
    Logger(char const* targetIdentifier, char const* sessionId, char const* domain,
           char const* subDomain, char const* component);
    explicit Logger(char const* targetIdentifier);
    // Not virtual (the interface has none); unregisters nothing.
    ~Logger();

    void trace(char const* format, ...) override;
    void debug(char const* format, ...) override;
    void info(char const* format, ...) override;
    void warn(char const* extra1, char const* format, ...) override;
    void error(char const* extra1, char const* format, ...) override;
    void fatal(char const* extra1, char const* format, ...) override;
    void log(Log_Level level, char const* extra1, char const* extra2, char const* format,
             ...) override;
    void logit(Log_Level level, char const* extra1, char const* extra2, char const* format,
               va_list args) override;
    void logTrace(char const* component, char const* format, ...) override;
    void logDebug(char const* component, char const* format, ...) override;
    void logInfo(char const* component, char const* format, ...) override;
    void logWarn(char const* component, char const* extra1, char const* format, ...) override;
    void logError(char const* component, char const* extra1, char const* format, ...) override;
    void logFatal(char const* component, char const* extra1, char const* format, ...) override;

    // Null leaves the field as it was and returns false.
    bool setTargetIdentifier(char const* text);
    bool setSessionId(char const* text);
    bool setDomain(char const* text);
    bool setSubDomain(char const* text);
    bool setComponent(char const* text);
    std::string& getTargetIdentifier();
    std::string& getSessionId();
    std::string& getDomain();
    std::string& getSubDomain();
    std::string& getComponent();

    // Hands the message to the registry with `component` in place of the channel's own.
    void _sendToRegisteredTarget(Log_Level level, char const* extra1, char const* extra2,
                                 char const* component, char const* format, va_list args);
    // Hands a header block (level INFO) to every target filed under the identifier.
    void logHeader(stLogHeader* header);

private:
    LoggingCore* core;
    std::string sessionId;
    std::string domain;
    std::string subDomain;
    std::string component;
    std::string targetIdentifier;
};

} // namespace zolt
