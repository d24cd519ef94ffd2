/*
 * Turns printf-style calls on a channel into calls on the shared registry. The variadic methods
 * gather their arguments into a va_list and take one of two routes: through the virtual logit,
 * which adds the channel's own component, or through _sendToRegisteredTarget, which uses the
 * component given by the caller. In this class both end in LoggingCore::log, which looks the
 * target identifier up again for each message, so a changed field takes effect from the next
 * message on.
 */
#include "logging/Logger.h"

#include "logging/LoggingCore.h"

namespace zolt {

namespace {

// Serves the logit route, where a null extra becomes empty text instead of stopping the message;
// logWarn, logError and logFatal drop a message whose extra1 is null.
char const* orEmpty(char const* text) { return text ? text : ""; }

// Assigning a null pointer to a std::string is undefined, so null is skipped; in the constructor
// that leaves the field empty.
void assignIfGiven(std::string& field, char const* text) {
    if (text) {
        field = text;
    }
}

} // namespace

Logger::Logger(char const* targetIdentifier, char const* sessionId, char const* domain,
               char const* subDomain, char const* component) {
    assignIfGiven(this->targetIdentifier, targetIdentifier);
    assignIfGiven(this->sessionId, sessionId);
    assignIfGiven(this->domain, domain);
    assignIfGiven(this->subDomain, subDomain);
    assignIfGiven(this->component, component);
    // The first channel of a process may create the registry here. The pointer is borrowed: the
    // registry is a static object, so the channel must not delete it.
    core = LoggingCore::getInstance();
}

Logger::Logger(char const* targetIdentifier) : Logger(targetIdentifier, nullptr, nullptr,
                                                      nullptr, nullptr) {}

Logger::~Logger() = default;

// Slots 0 to 6 go through the virtual logit, so a derived channel that replaces logit sees
// them all.
#define ZOLT_FORWARD_TO_LOGIT(levelValue, extra1Text, extra2Text)                              \
    if (!format) {                                                                             \
        return;                                                                                \
    }                                                                                          \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    logit(levelValue, extra1Text, extra2Text, format, args);                                   \
    va_end(args)

// In all these methods format must stay the last named parameter, because va_start picks up the
// arguments that follow it. The null check returns before va_start, so no va_end is left out.
void Logger::trace(char const* format, ...) { ZOLT_FORWARD_TO_LOGIT(TRACE, "", ""); }
void Logger::debug(char const* format, ...) { ZOLT_FORWARD_TO_LOGIT(DEBUG, "", ""); }
void Logger::info(char const* format, ...) { ZOLT_FORWARD_TO_LOGIT(INFO, "", ""); }
void Logger::warn(char const* extra1, char const* format, ...) {
    ZOLT_FORWARD_TO_LOGIT(WARN, orEmpty(extra1), "");
}
void Logger::error(char const* extra1, char const* format, ...) {
    ZOLT_FORWARD_TO_LOGIT(ERROR, orEmpty(extra1), "");
}
void Logger::fatal(char const* extra1, char const* format, ...) {
    ZOLT_FORWARD_TO_LOGIT(FATAL, orEmpty(extra1), "");
}
void Logger::log(Log_Level level, char const* extra1, char const* extra2, char const* format,
                 ...) {
    ZOLT_FORWARD_TO_LOGIT(level, orEmpty(extra1), orEmpty(extra2));
}

#undef ZOLT_FORWARD_TO_LOGIT

// The c_str pointers are borrowed from the fields and hold only while those strings stay
// unchanged. The extras and the format pass through unchecked; the null handling sits in the
// variadic methods, so a direct caller has to do its own.
void Logger::logit(Log_Level level, char const* extra1, char const* extra2, char const* format,
                   va_list args) {
    core->log(targetIdentifier.c_str(), level, sessionId.c_str(), domain.c_str(),
              subDomain.c_str(), component.c_str(), extra1, extra2, format, args, 0);
}

// Slots 8 to 13 bypass logit and carry their own component for this one message.
#define ZOLT_SEND_WITH_COMPONENT(levelValue, extra1Text)                                       \
    if (!componentText || !format) {                                                           \
        return;                                                                                \
    }                                                                                          \
    va_list args;                                                                              \
    va_start(args, format);                                                                    \
    _sendToRegisteredTarget(levelValue, extra1Text, "", componentText, format, args);          \
    va_end(args)

void Logger::logTrace(char const* componentText, char const* format, ...) {
    ZOLT_SEND_WITH_COMPONENT(TRACE, "");
}
void Logger::logDebug(char const* componentText, char const* format, ...) {
    ZOLT_SEND_WITH_COMPONENT(DEBUG, "");
}
void Logger::logInfo(char const* componentText, char const* format, ...) {
    ZOLT_SEND_WITH_COMPONENT(INFO, "");
}
void Logger::logWarn(char const* componentText, char const* extra1, char const* format, ...) {
    // This test has to come before the macro, which checks only the component and the format and
    // hands extra1 on as it is.
    if (!extra1) {
        return;
    }
    ZOLT_SEND_WITH_COMPONENT(WARN, extra1);
}
void Logger::logError(char const* componentText, char const* extra1, char const* format, ...) {
    if (!extra1) {
        return;
    }
    ZOLT_SEND_WITH_COMPONENT(ERROR, extra1);
}
void Logger::logFatal(char const* componentText, char const* extra1, char const* format, ...) {
    if (!extra1) {
        return;
    }
    ZOLT_SEND_WITH_COMPONENT(FATAL, extra1);
}

#undef ZOLT_SEND_WITH_COMPONENT

// The channel's component field is neither read nor changed. With a channel component "net",
// logInfo("db", "up") is sent with "db", and a following info("up") is sent with "net" again.
void Logger::_sendToRegisteredTarget(Log_Level level, char const* extra1, char const* extra2,
                                     char const* componentText, char const* format,
                                     va_list args) {
    core->log(targetIdentifier.c_str(), level, sessionId.c_str(), domain.c_str(),
              subDomain.c_str(), componentText, extra1, extra2, format, args, 0);
}

// The header pointer is handed on without a null check.
void Logger::logHeader(stLogHeader* header) {
    core->logHeader(targetIdentifier.c_str(), INFO, sessionId.c_str(), domain.c_str(),
                    subDomain.c_str(), component.c_str(), header);
}

// The text is copied into the field, so the caller's buffer need not outlive the call.
#define ZOLT_SETTER(name, field)                                                               \
    bool Logger::name(char const* text) {                                                      \
        if (!text) {                                                                           \
            return false;                                                                      \
        }                                                                                      \
        field = text;                                                                          \
        return true;                                                                           \
    }

// A new identifier only redirects later messages; it neither registers targets nor moves those
// already filed.
ZOLT_SETTER(setTargetIdentifier, targetIdentifier)
ZOLT_SETTER(setSessionId, sessionId)
ZOLT_SETTER(setDomain, domain)
ZOLT_SETTER(setSubDomain, subDomain)
ZOLT_SETTER(setComponent, component)

#undef ZOLT_SETTER

std::string& Logger::getTargetIdentifier() { return targetIdentifier; }
// Like the getter above, this returns the field itself, not a copy: writing through the reference
// changes what later messages carry, and the reference ends with the channel.
std::string& Logger::getSessionId() { return sessionId; }
std::string& Logger::getDomain() { return domain; }
std::string& Logger::getSubDomain() { return subDomain; }
std::string& Logger::getComponent() { return component; }

} // namespace zolt
