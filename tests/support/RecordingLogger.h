// A zolt::AbstractLogger that records what reaches it, for tests that check which messages
// a utility reports, at which level and with which component. Messages are expanded with
// vsnprintf. Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logging/AbstractLogger.h"

namespace kximtest {

struct LoggedMessage {
    int slot;            // the interface slot that received it
    int level;
    std::string extra1;
    std::string extra2;  // the utilities put their component here
    std::string component; // slots 8-13 only
    std::string format;
    std::string text;    // the expanded message
};

class RecordingLogger : public zolt::AbstractLogger {
public:
    void trace(char const* format, ...) override;
    void debug(char const* format, ...) override;
    void info(char const* format, ...) override;
    void warn(char const* extra1, char const* format, ...) override;
    void error(char const* extra1, char const* format, ...) override;
    void fatal(char const* extra1, char const* format, ...) override;
    void log(zolt::Log_Level level, char const* extra1, char const* extra2, char const* format,
             ...) override;
    void logit(zolt::Log_Level level, char const* extra1, char const* extra2, char const* format,
               va_list args) override;
    void logTrace(char const* component, char const* format, ...) override;
    void logDebug(char const* component, char const* format, ...) override;
    void logInfo(char const* component, char const* format, ...) override;
    void logWarn(char const* component, char const* extra1, char const* format, ...) override;
    void logError(char const* component, char const* extra1, char const* format, ...) override;
    void logFatal(char const* component, char const* extra1, char const* format, ...) override;

    std::vector<LoggedMessage> messages() const;
    // The expanded texts only, in arrival order.
    std::vector<std::string> texts() const;
    // The messages that came with this level.
    std::vector<LoggedMessage> atLevel(int level) const;
    bool contains(const std::string& fragment) const;
    void clear();

private:
    void record(int slot, int level, char const* extra1, char const* extra2,
                char const* component, char const* format, va_list args);
    mutable std::mutex mutex_;
    std::vector<LoggedMessage> messages_;
};

// A LogMessageFnPtr that records into one process-wide RecordingLogger.
int recordingLogFunction(int level, char const* module, char const* component,
                         char const* context1, char const* context2, char const* format, ...);
// What recordingLogFunction received, recorded as slot 7: the module text in extra1, the
// component in extra2.
RecordingLogger& recordedByLogFunction();

} // namespace kximtest
