// The abstract log target: the state every target has (identifier, field separator, file
// name and path, level, file stream, validity and registration flags, filing count) and the
// two decisions made here: the level of a new target, which marker files in the user's
// Library/Logs folder can make more verbose, and the log file, which must be a bare name
// placed in a folder (by default "Corvane/QXD" under the user's Library/Logs) and is test-
// opened at once. zolt::LogTargetDefault implements the virtual operations; zolt::LoggingCore
// files targets by identifier and counts filings.
//
// Error contract: bool operations return true for success; setLogFile records its outcome in
// isValid, which later refuses registration. Nothing here logs or throws.
//
// The virtual operations are exactly slots 0 to 6 in this order; a target class adds its own
// after them (zolt::LogTargetDefault: WriteStream, then writeLogArgs). The registry never
// hands writeLog (slot 5) a null argument list: a message without one (written literally)
// reaches a file target through LogTargetDefault::writeLogArgs and any other target as the
// one value of "%s" (zolt::LoggingCore).
#pragma once

#include <pthread.h>

#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <string>

#include "logging/Log_Level.h"
#include "logging/stLogHeader.h"

namespace zolt {

class LogTargetBase {
public:
    LogTargetBase();
    explicit LogTargetBase(char const* identifier);
    LogTargetBase(LogTargetBase const&) = delete;
    LogTargetBase& operator=(LogTargetBase const&) = delete;

    // Slot 0: opens the file at logFilePath into `stream` for appending; true when open.
    virtual bool SetStreamHandle(std::fstream& stream) = 0;
    // Slots 1 and 2. Does not unregister the target.
    virtual ~LogTargetBase();
    // Slot 3: called by LoggingCore::registerTarget before filing; false refuses it.
    virtual bool onRegisterTarget() = 0;
    // Slot 4: called by LoggingCore::unregisterTarget when the last filing goes.
    virtual bool onUnregisterTarget() = 0;
    // Slot 5: writes one message whose values are in `args`. timestampMs 0 means now.
    virtual bool writeLog(Log_Level level, char const* sessionId, char const* domain,
                          char const* subDomain, char const* component, char const* extra1,
                          char const* extra2, char const* format, va_list args,
                          uint64_t timestampMs, bool useLock) = 0;
    // Slot 6: writes a header block; a null header means the target's own.
    virtual void logHeader(Log_Level level, char const* sessionId, char const* domain,
                           char const* subDomain, char const* component, stLogHeader* header,
                           bool useLock) = 0;

    // Defaults of every field but the identifier and the stream; runs the marker rule at 30.
    void setDefaultValues();
    // The marker-file rule: requested, unless a trace or debug marker in the user's
    // Library/Logs folder lowers it (own "<stem>.trace"/"<stem>.debug", then "vru.trace"/
    // "vru.debug").
    void setLogLevel(Log_Level requested);
    Log_Level getLogLevel();
    bool setIdentifier(char const* identifier);
    std::string& getIdentifier();
    // Chooses the log file: a bare name (null or empty: the current one) in `folder` (null or
    // empty: the user's Library/Logs + "/Corvane/QXD", made when missing), then test-opens it.
    // The result is isValid.
    bool setLogFile(char const* fileName, char const* folder);
    void incrementRefCount();
    void decrementRefCount();
    uint32_t getRefCount();

protected:
    std::string identifier;
    std::string separator;
    std::string fileName;
    std::string logFilePath;
    int32_t level;
    std::fstream stream;
    bool isValid;
    bool isRegistered;
    uint32_t refCount;
    pthread_mutex_t refCountMutex;

private:
    bool chooseLogFile(char const* fileName, char const* folder);
    void applyMarkerRule(Log_Level requested);

    bool refCountMutexReady = false;
};

} // namespace zolt
