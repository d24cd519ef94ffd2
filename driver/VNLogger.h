// VNLogger: the session's logger. It writes every message of the default log function into
// "Install.log" in the mapped "/Library/Logs/Orvek/Installers" on the channel "VUDerov",
// collects the warnings, errors and fatal errors among them with their counts, and builds
// the summary block from them.
//
// Error contract: nothing here fails loudly. A log folder or file that cannot be made leaves
// a logger that writes nowhere but still collects. A summary entry is cut to 4094
// characters. No lock of its own: every use after construction is serialised by the
// driver's loggerLock, and nothing here calls a log function.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "driver/LogTargetConsole.h"
#include "logging/LogTargetDefault.h"
#include "logging/Log_Level.h"
#include "logging/Logger.h"

class VNLogger {
public:
    // Creates the log folder, opens and registers the file target, and as the last step
    // installs the driver's current log function into the utilities.
    VNLogger();
    // Silences the utilities, then unregisters and closes the file target.
    ~VNLogger();
    VNLogger(const VNLogger&) = delete;
    VNLogger& operator=(const VNLogger&) = delete;

    // Writes one message; a null value list writes the format literally. context1 is unused.
    void logMessage(zolt::Log_Level level, char const* module, char const* component,
                    char const* context1, char const* context2, char const* format, va_list values);
    // Collects levels 40, 50 and 60 exactly; other levels are ignored. The entry's message is
    // masked as the file target masks a log line.
    void addForSummary(zolt::Log_Level level, char const* module, char const* component,
                       char const* context1, char const* context2, char const* format,
                       va_list values);
    // out := the message, at most 4094 characters; a null value list gives the format itself.
    // Always true.
    bool getFormatMessage(std::string& out, char const* format, va_list values);
    // Drops the collected errors; warnings and fatal errors stay.
    void refreshLoggerToRemoveErrors();
    // Appends the fatal errors, then the errors, then the warnings.
    void getMessageSummary(std::string& out);
    // Appends the summary block.
    void getLogSummary(std::string& out);

    int getWarnCount() const { return warnCount; }
    int getErrorCount() const { return errorCount; }
    int getFatalCount() const { return fatalCount; }
    // The file target writing "Install.log"; owned by this logger.
    zolt::LogTargetDefault* getFileTarget() { return fileTarget; }

private:
    zolt::LogTargetDefault* fileTarget; // owned; registered for the logger's whole life
    zolt::Logger logger;                // the channel "VUDerov"
    LogTargetConsole consoleTarget;     // pointed at the same file, never registered
    int32_t warnCount;
    int32_t errorCount;
    int32_t fatalCount;
    std::string fatalText;
    std::string errorText;
    std::string warnText;
};
