// ApplicationContext: one install session, a process-wide singleton that the first start,
// user-action or information call creates and nrim_endWorkflow destroys. It holds the
// binding to the product-install library, the session's summary logger and its exit code.
// Also here: the driver's globals and its default log function.
//
// Error contract: operations answer with the status of the exported interface (0 success,
// 1 refused, otherwise the library's status after the status rule). GetInstance lets a
// failed construction (memory exhausted) pass as an exception and stores nothing; the
// exported functions turn it into a result. No lock guards the singleton: the host calls
// one export at a time; loggerLock guards only the summary logger.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "driver/KXIM.h"
#include "driver/PIMDriverInterface.h"
#include "driver/kxpim.h"
#include "utils/LogMessageFnPtr.h"
#include "utils/NativeCriticalSection.h"

class VNLogger;

// The log function of the driver's own messages; its value is handed to the utilities and to
// the library. Starts as ApplicationContext::logMessage (constant-initialised: no code runs
// at load). Atomic because progress reports read it on the library's threads.
extern std::atomic<LogMessageFnPtr> kLogMessageFnPtr;
// "KXIM": the module text of the driver's own messages.
extern char const* const kModuleName;
// Guards the summary logger. A plain, non-recursive mutex: nothing reached while it is held
// calls a log function.
extern ZOLTUtils::NativeCriticalSection& loggerLock;
// The logger the default log function writes to; set and cleared under loggerLock.
extern VNLogger* globalLogger;
// The line break inside the summary texts.
extern std::string const& kNewLine;

class ApplicationContext {
public:
    // The singleton, made on first use.
    static ApplicationContext* GetInstance();
    // The singleton when one exists, else null; never creates one.
    static ApplicationContext* GetExistingInstance();
    // Ends the session: summary into the log, library session terminated and library
    // unloaded, END banner, logger closed, singleton gone. Nothing happens without a session.
    static void Finalize();

    int startWorkflow(NRIMProductInstallationInfo* info, kxpimUserMode mode);
    int userAction(NRIMProductInstallationInfo* info);
    int getInfo(NRIMProductInstallationInfo* info, char** answer);
    // Drops the collected errors (warnings and fatal errors stay).
    void refreshLogger();

    // "Exit Code: %d" and the summary block, straight into "Install.log"; exceptions dropped.
    void generateSummaryInLog();
    // Writes "Summary.htm" into folder, or into the "Installer" folder under the maker's
    // folder in /Users/Shared when folder is empty or "."; folder then holds the file's path,
    // written or not.
    void generateSummaryFile(std::string& folder);

    // The default log function. Writes the message into "Install.log" and collects warnings,
    // errors and fatal errors; returns 0. Without a session it writes nothing and returns 1.
    // A null format writes and collects nothing (returns 1); null texts count as empty.
    static int logMessage(int level, char const* module, char const* component,
                          char const* context1, char const* context2, char const* format, ...);

    int getExitCode() const { return exitCode.load(); }
    void setExitCode(int code) { exitCode.store(code); }
    PIMDriverInterface& getDriver() { return pimDriver; }
    VNLogger* getLogger() { return logger; }

private:
    ApplicationContext();
    ~ApplicationContext();
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    PIMDriverInterface pimDriver;
    VNLogger* logger;
    // Written by the host's calls and by progress reports on the library's threads.
    std::atomic<int32_t> exitCode;

    // Read by progress reports on the library's threads, so it is atomic.
    static std::atomic<ApplicationContext*> _appContext;
};
