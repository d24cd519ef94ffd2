#include "driver/ApplicationContext.h"

#include <cstdarg>
#include <new>

#include "driver/LoggerLockHolder.h"
#include "driver/VNLogger.h"
#include "utils/FileUtils.h"

// Never destroyed: a session the host never ends stays open until the process goes away, so a
// library thread may still log through them while the host returns from main and the static
// destructors run.
ZOLTUtils::NativeCriticalSection& loggerLock = *new ZOLTUtils::NativeCriticalSection(std::string());
std::string const& kNewLine = *new std::string("\n");

std::atomic<LogMessageFnPtr> kLogMessageFnPtr{&ApplicationContext::logMessage};
char const* const kModuleName = "KXIM";
VNLogger* globalLogger = nullptr;

// Nothing at exit touches the singleton: a session the host never ends stays open until the
// process goes away.
std::atomic<ApplicationContext*> ApplicationContext::_appContext{nullptr};

namespace {

char const* const kComponent = "ApplicationContext";
char const* const kVersion = "6.4.0.361";

} // namespace

ApplicationContext* ApplicationContext::GetInstance() {
    ApplicationContext* context = _appContext.load();
    if (!context) {
        context = new ApplicationContext();
        _appContext.store(context);
    }
    return context;
}

ApplicationContext* ApplicationContext::GetExistingInstance() {
    return _appContext.load();
}

ApplicationContext::ApplicationContext() : pimDriver(), logger(nullptr), exitCode(0) {
    logger = new VNLogger();
    {
        LoggerLockHolder hold;
        globalLogger = logger;
    }
    exitCode.store(0);
    if (LogMessageFnPtr fn = kLogMessageFnPtr.load())
        fn(zolt::INFO, kModuleName, kComponent, "", "",
           "************************* START Orvek Setup *************************");
    if (LogMessageFnPtr fn = kLogMessageFnPtr.load())
        fn(zolt::INFO, kModuleName, kComponent, "", "", "Orvek Setup Version: %s", kVersion);
}

ApplicationContext::~ApplicationContext() {
    if (LogMessageFnPtr fn = kLogMessageFnPtr.load())
        fn(zolt::INFO, kModuleName, kComponent, "", "",
           "*************************  END Orvek Setup  *************************");
    {
        LoggerLockHolder hold;
        globalLogger = nullptr;
    }
    delete logger;
    logger = nullptr;
    // pimDriver, the first member, goes last: its destructor finalizes once more and
    // releases the library handle.
}

void ApplicationContext::Finalize() {
    ApplicationContext* context = _appContext.load();
    if (!context)
        return;
    context->generateSummaryInLog();
    context->pimDriver.finalize();
    delete context;
    _appContext.store(nullptr);
}

int ApplicationContext::startWorkflow(NRIMProductInstallationInfo* info, kxpimUserMode mode) {
    if (!info || !info->progressCallback)
        return 1;
    std::string folder;
    if (!ZOLTUtils::FileUtils::GetDirectoryPath(ZOLTUtils::FileUtils::PATH_TYPE_ORVEK_SHARED_BASE,
                                                folder, nullptr))
        return 1;
    ZOLTUtils::FileUtils::AppendPath(folder, "RAZir", nullptr);
    ZOLTUtils::FileUtils::AppendPath(folder, "KXPIM.dylib", nullptr);
    if (!pimDriver.initialize(folder))
        return 1;
    return pimDriver.startWorkFlow(info, mode);
}

int ApplicationContext::userAction(NRIMProductInstallationInfo* info) {
    if (!info || !info->actionName)
        return 1;
    if (!pimDriver.isLibraryLoaded())
        return 1;
    return pimDriver.handleMessagesFromClient(info);
}

int ApplicationContext::getInfo(NRIMProductInstallationInfo* info, char** answer) {
    if (!info || !answer || !info->actionName)
        return 1;
    if (!pimDriver.isLibraryLoaded())
        return 1;
    return pimDriver.getInformationForClient(info, answer);
}

void ApplicationContext::refreshLogger() {
    LoggerLockHolder hold;
    if (logger)
        logger->refreshLoggerToRemoveErrors();
}

int ApplicationContext::logMessage(int level, char const* module, char const* component,
                                   char const* context1, char const* context2, char const* format,
                                   ...) {
    // The library may call with a null format: there is no message then, so nothing is
    // written or collected. Null texts are read as empty ones.
    if (!format)
        return 1;
    // Reached again while this thread writes under the lock: dropped, since waiting for the
    // lock would never end.
    if (LoggerLockHolder::heldByThisThread())
        return 1;
    // Called from C (the library, the host's utilities): nothing may escape.
    try {
        LoggerLockHolder hold;
        if (!globalLogger)
            return 1;
        module = module ? module : "";
        component = component ? component : "";
        context1 = context1 ? context1 : "";
        context2 = context2 ? context2 : "";
        va_list values;
        va_start(values, format);
        globalLogger->logMessage(static_cast<zolt::Log_Level>(level), module, component, context1,
                                 context2, format, values);
        va_end(values);
        va_start(values, format);
        globalLogger->addForSummary(static_cast<zolt::Log_Level>(level), module, component,
                                    context1, context2, format, values);
        va_end(values);
        return 0;
    } catch (...) {
        return 1;
    }
}
