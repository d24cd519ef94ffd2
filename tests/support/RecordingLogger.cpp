/*
 * Turns each logging call into a stored LoggedMessage. The interface methods all end in record,
 * which expands the format at once, because the variable arguments are valid only during the call,
 * and then appends under the mutex. Queries work on a copy of the list. A plain logging function
 * feeds a second, process-wide recorder through logit.
 */
#include "support/RecordingLogger.h"

#include <cstdio>

namespace kximtest {

namespace {
std::string expand(char const* format, va_list args) {
    if (!format)
        return std::string();
    va_list copy;
    // vsnprintf uses up the list it is given, so it works on a copy and the caller's list stays
    // usable.
    va_copy(copy, args);
    char buffer[8192];
    int n = vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    // vsnprintf returns the full length even when the text did not fit. A message of 10000
    // characters is therefore cut to 8191, the buffer less its terminator.
    return std::string(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}
// std::string must not be built from a null pointer. In the records, null and empty text look the
// same.
std::string text(char const* s) { return s ? s : ""; }
} // namespace

void RecordingLogger::record(int slot, int level, char const* extra1, char const* extra2,
                             char const* component, char const* format, va_list args) {
    // Copying and expanding happen before the lock is taken, so other threads wait only for the
    // append.
    LoggedMessage m{slot, level, text(extra1), text(extra2), text(component), text(format),
                    expand(format, args)};
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(m));
}

// A macro because va_start must run in the variadic method itself and name its last fixed
// parameter. It expands to several statements and declares args, so use it once per body and not
// under an if without braces.
#define KXIM_RECORD(slot, level, e1, e2, comp, fmt)                                            \
    va_list args;                                                                              \
    va_start(args, fmt);                                                                       \
    record(slot, level, e1, e2, comp, fmt, args);                                              \
    va_end(args)

// Methods without a level argument record a fixed one, from 10 for trace to 60 for fatal. So
// atLevel(40) finds entries from both warn and logWarn; the slot tells them apart.
void RecordingLogger::trace(char const* f, ...) { KXIM_RECORD(0, 10, nullptr, nullptr, nullptr, f); }
void RecordingLogger::debug(char const* f, ...) { KXIM_RECORD(1, 20, nullptr, nullptr, nullptr, f); }
void RecordingLogger::info(char const* f, ...) { KXIM_RECORD(2, 30, nullptr, nullptr, nullptr, f); }
void RecordingLogger::warn(char const* e, char const* f, ...) { KXIM_RECORD(3, 40, e, nullptr, nullptr, f); }
void RecordingLogger::error(char const* e, char const* f, ...) { KXIM_RECORD(4, 50, e, nullptr, nullptr, f); }
void RecordingLogger::fatal(char const* e, char const* f, ...) { KXIM_RECORD(5, 60, e, nullptr, nullptr, f); }
void RecordingLogger::log(zolt::Log_Level l, char const* e1, char const* e2, char const* f, ...) {
    KXIM_RECORD(6, l, e1, e2, nullptr, f);
}
// The arguments arrive as a ready va_list, so the caller does va_start and va_end and the macro is
// not needed.
void RecordingLogger::logit(zolt::Log_Level l, char const* e1, char const* e2, char const* f,
                            va_list args) {
    record(7, l, e1, e2, nullptr, f, args);
}
void RecordingLogger::logTrace(char const* c, char const* f, ...) { KXIM_RECORD(8, 10, nullptr, nullptr, c, f); }
void RecordingLogger::logDebug(char const* c, char const* f, ...) { KXIM_RECORD(9, 20, nullptr, nullptr, c, f); }
void RecordingLogger::logInfo(char const* c, char const* f, ...) { KXIM_RECORD(10, 30, nullptr, nullptr, c, f); }
void RecordingLogger::logWarn(char const* c, char const* e, char const* f, ...) { KXIM_RECORD(11, 40, e, nullptr, c, f); }
void RecordingLogger::logError(char const* c, char const* e, char const* f, ...) { KXIM_RECORD(12, 50, e, nullptr, c, f); }
void RecordingLogger::logFatal(char const* c, char const* e, char const* f, ...) { KXIM_RECORD(13, 60, e, nullptr, c, f); }

#undef KXIM_RECORD

// Returns a copy, so the result stays valid while other threads keep logging.
std::vector<LoggedMessage> RecordingLogger::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingLogger::texts() const {
    std::vector<std::string> out;
    // messages() takes the lock itself. Holding it here as well would lock a non-recursive mutex
    // twice; the same goes for atLevel and contains.
    for (const auto& m : messages())
        out.push_back(m.text);
    return out;
}

std::vector<LoggedMessage> RecordingLogger::atLevel(int level) const {
    std::vector<LoggedMessage> out;
    for (const auto& m : messages())
        if (m.level == level)
            out.push_back(m);
    return out;
}

// Searches the expanded text, not the format, and is case-sensitive.
bool RecordingLogger::contains(const std::string& fragment) const {
    for (const auto& m : messages())
        if (m.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

void RecordingLogger::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

RecordingLogger& recordedByLogFunction() {
    // Created on first use and kept until the process ends, so entries pile up across tests until
    // clear is called.
    static RecordingLogger logger;
    return logger;
}

// Passes its arguments on through logit, since a va_list cannot be handed to a method that takes
// "...". The two context arguments are dropped, and the result is 0 in every case.
int recordingLogFunction(int level, char const* module, char const* component, char const*,
                         char const*, char const* format, ...) {
    va_list args;
    va_start(args, format);
    // Recorded as a slot-8 style entry: module in extra1, component in its own field.
    recordedByLogFunction().logit(static_cast<zolt::Log_Level>(level), module, component,
                                  format, args);
    va_end(args);
    return 0;
}

} // namespace kximtest
