// Binding of the product-install library and dispatch of the host's actions and requests.
#include "driver/PIMDriverInterface.h"

#include <cstring>
#include <new>

#include "driver/ApplicationContext.h"
#include "logging/Log_Level.h"

namespace {

// Binds one function when it is still unbound; false when the library lacks it.
template <typename Fn> bool bind(ZOLTUtils::NativeLibrary& library, Fn& slot, char const* name) {
    // A slot filled by an earlier call is kept, so a repeated initialize() looks up only the names
    // that are still missing.
    if (!slot)
        slot = reinterpret_cast<Fn>(library.getMethodHandle(name));
    return slot != nullptr;
}

char const* const kComponent = "PIMDriverInterface";

// Building a std::string from a null pointer is undefined, so a missing text becomes an empty one
// first.
char const* textOf(char const* text) {
    return text ? text : "";
}

} // namespace

PIMDriverInterface::PIMDriverInterface()
    : library(), session(nullptr), hostProgressCallback(nullptr), fnCreateSession(nullptr),
      fnInstallProduct(nullptr), fnDownloadProduct(nullptr), fnUnInstallProduct(nullptr),
      fnRepairProduct(nullptr), fnControlProgress(nullptr), fnLaunchProduct(nullptr),
      fnTerminateSession(nullptr), fnCheckForUpdate(nullptr), fnGetAvailableUpdateInfo(nullptr),
      fnAreUpdatesEnabled(nullptr), fnCheckAndReportConflictingProcess(nullptr) {}

PIMDriverInterface::~PIMDriverInterface() {
    // After an explicit finalize() this second pass finds session null, so the library session is
    // not terminated twice.
    finalize();
    // The library member releases a handle still held when it is destroyed.
}

int PIMDriverInterface::getNRIMStatusFromKXPIMStatus(kxpimStatus status) {
    return status == kxpimStatusFailure ? 1 : status;
}

int PIMDriverInterface::recordStatus(kxpimStatus status) {
    int result = getNRIMStatusFromKXPIMStatus(status);
    // Zero is not stored, so a later success does not hide an earlier failure: a call ending in
    // 101 sets the exit code to 1, and a following call ending in 0 leaves that 1 in place.
    if (result != 0)
        ApplicationContext::GetInstance()->setExitCode(result);
    return result;
}

bool PIMDriverInterface::initialize(std::string& path) {
    if (!library.loadLibraryWithPath(path))
        return false;
    // A later call binds only what is still unbound. kxpimTerminateSession comes last.
    if (!bind(library, fnCreateSession, "kxpimCreateSession") ||
        !bind(library, fnInstallProduct, "kxpimInstallProduct") ||
        !bind(library, fnDownloadProduct, "kxpimDownloadProduct") ||
        !bind(library, fnUnInstallProduct, "kxpimUnInstallProduct") ||
        !bind(library, fnRepairProduct, "kxpimRepairProduct") ||
        !bind(library, fnControlProgress, "kxpimControlProgress") ||
        !bind(library, fnLaunchProduct, "kxpimLaunchProduct") ||
        !bind(library, fnCheckForUpdate, "kxpimCheckForUpdate") ||
        !bind(library, fnGetAvailableUpdateInfo, "kxpimGetAvailableUpdateInfo") ||
        !bind(library, fnAreUpdatesEnabled, "kxpimAreUpdatesEnabled") ||
        !bind(library, fnCheckAndReportConflictingProcess, "kxpimCheckAndReportConflictingProcess"))
        return false;
    // Reached only when the other eleven are bound, so a set fnTerminateSession means that the
    // whole table is bound.
    return bind(library, fnTerminateSession, "kxpimTerminateSession");
}

int PIMDriverInterface::startWorkFlow(NRIMProductInstallationInfo* info, kxpimUserMode mode) {
    // Stored before the session is created, so a report that arrives during creation already finds
    // the host's callback.
    hostProgressCallback.store(info ? info->progressCallback : nullptr);
    if (mode == kxpimUserModeCallbackOnly)
        return 0;
    return kxpimCreateSession(mode);
}

void PIMDriverInterface::finalize() {
    // Must come before the unload, because the function lives in the library. The status is
    // dropped, so ending the session leaves the exit code as it was.
    if (session && fnTerminateSession)
        fnTerminateSession(session);
    session = nullptr;
    if (library.isLoaded())
        library.unloadLibrary();
    hostProgressCallback.store(nullptr);
    // These addresses are void once the library is gone. Null makes the wrappers refuse with 1 and
    // makes bind() look each name up again after the next load.
    fnCreateSession = nullptr;
    fnInstallProduct = nullptr;
    fnDownloadProduct = nullptr;
    fnUnInstallProduct = nullptr;
    fnRepairProduct = nullptr;
    fnControlProgress = nullptr;
    fnLaunchProduct = nullptr;
    fnTerminateSession = nullptr;
    fnCheckForUpdate = nullptr;
    fnGetAvailableUpdateInfo = nullptr;
    fnAreUpdatesEnabled = nullptr;
    fnCheckAndReportConflictingProcess = nullptr;
}

int PIMDriverInterface::handleMessagesFromClient(NRIMProductInstallationInfo* info) {
    if (!info || !info->actionName)
        return 1;
    std::string const action = info->actionName;
    std::string const text = textOf(info->requestData);
    // Both names take the same path. The whole record is passed on, not just the text, because the
    // driver XML is completed from its other fields.
    if (action == "install" || action == "update")
        return kxpimInstallProduct(info);
    if (action == "uninstall")
        return kxpimUnInstallProduct(text);
    if (action == "retry" || action == "retryv2") {
        ApplicationContext* context = ApplicationContext::GetInstance();
        // The exit code and the collected errors of the failed attempt are cleared before the
        // library call. Clearing them afterwards would wipe the status that a failing retry has
        // just recorded.
        context->setExitCode(0);
        context->refreshLogger();
        // Only "retryv2" forwards the host's text; plain "retry" sends an empty one even when
        // requestData is set.
        return kxpimControlProgress(kxpimControlProgressRetry,
                                    action == "retry" ? std::string() : text);
    }
    if (action == "cancel")
        return kxpimControlProgress(kxpimControlProgressCancel, std::string());
    if (action == "launchApp")
        return kxpimLaunchProduct(text);
    if (action == "checkForUpdate")
        return kxpimCheckForUpdates(text);
    // An unknown action is refused without reaching recordStatus(), so the exit code keeps its
    // value.
    return 1;
}

int PIMDriverInterface::getInformationForClient(NRIMProductInstallationInfo* info, char** answer) {
    if (!info || !info->actionName || !answer)
        return 1;
    std::string const request = info->actionName;
    if (request == "getAvailableUpdates")
        return kxpimGetAvailableUpdates(textOf(info->requestData), answer);
    if (request == "isProductUpdateEnabled")
        return kxpimAreUpdatesEnabled(answer);
    // The text goes on unconverted, so a missing one reaches the library as null and not as an
    // empty string.
    if (request == "checkConflictingProcess")
        return kxpimCheckConflictingProcess(info->requestData, answer);
    // Unlike an unknown action, an unknown request counts as success. Since *answer is not
    // written, a host can notice this only by presetting it.
    return 0;
}

int PIMDriverInterface::kxpimCreateSession(kxpimUserMode mode) {
    if (!fnCreateSession)
        return 1;
    // A session that is replaced is ended first, as at the end of the workflow (its result
    // ignored): the library may report on its own threads until it is terminated, and a
    // session never terminated would go on running library code after the unload.
    if (session && fnTerminateSession)
        fnTerminateSession(session);
    session = nullptr;
    return recordStatus(fnCreateSession(&session, kLogMessageFnPtr.load(), mode));
}

int PIMDriverInterface::kxpimInstallProduct(NRIMProductInstallationInfo* info) {
    if (!fnInstallProduct)
        return 1;
    std::string refused;
    std::string const xml = preProcessDriverXML(info, &refused);
    if (!refused.empty()) {
        // Installing into a folder other than the one the host asked for is worse than not
        // installing: the request fails here, before the library sees it.
        if (LogMessageFnPtr fn = kLogMessageFnPtr.load())
            fn(zolt::ERROR, kModuleName, kComponent, "", "",
               "Request refused: the host's %s cannot go into the driver XML unchanged.",
               refused.c_str());
        return recordStatus(1);
    }
    return recordStatus(fnInstallProduct(session, xml.c_str(), clientProgressCallBack));
}

int PIMDriverInterface::kxpimUnInstallProduct(std::string const& text) {
    if (!fnUnInstallProduct)
        return 1;
    return recordStatus(fnUnInstallProduct(session, text.c_str(), clientProgressCallBack));
}

int PIMDriverInterface::kxpimControlProgress(kxpimControlProgressEnum code,
                                             std::string const& text) {
    if (!fnControlProgress)
        return 1;
    return recordStatus(fnControlProgress(session, code, text.c_str()));
}

int PIMDriverInterface::kxpimLaunchProduct(std::string const& text) {
    if (!fnLaunchProduct)
        return 1;
    return recordStatus(fnLaunchProduct(session, text.c_str(), nullptr));
}

int PIMDriverInterface::kxpimCheckForUpdates(std::string const& text) {
    if (!fnCheckForUpdate)
        return 1;
    return recordStatus(fnCheckForUpdate(session, text.c_str(), clientProgressCallBack));
}

int PIMDriverInterface::kxpimGetAvailableUpdates(std::string const& text, char** answer) {
    if (!fnGetAvailableUpdateInfo || !answer)
        return 1;
    // The answer is not preset: the host's own value counts as "left null" only when null.
    int result = recordStatus(fnGetAvailableUpdateInfo(session, text.c_str(), answer));
    // The status is tested first, so *answer is read only after a success. With an exit code of 1
    // from an earlier failure, a null answer resets it to 0, while a filled answer leaves the 1.
    if (result == 0 && *answer == nullptr)
        ApplicationContext::GetInstance()->setExitCode(0);
    return result;
}

int PIMDriverInterface::kxpimAreUpdatesEnabled(char** answer) {
    if (!fnAreUpdatesEnabled || !answer)
        return 1;
    // Preset, so a success that does not write the flag is answered as "false".
    bool enabled = false;
    // Takes no session handle, so this request needs only the bound library.
    int result = recordStatus(fnAreUpdatesEnabled(&enabled));
    if (result == 0) {
        // strdup allocates with malloc, which matches the host's free(). When memory runs out, the
        // exception is turned into result 1 by the exported function, and *answer is still
        // unwritten.
        char* text = strdup(enabled ? "true" : "false");
        if (!text)
            throw std::bad_alloc();
        *answer = text;
    }
    return result;
}

int PIMDriverInterface::kxpimCheckConflictingProcess(char const* text, char** answer) {
    if (!fnCheckAndReportConflictingProcess)
        return 1;
    // The answer pointer is not tested here; getInformationForClient() has already refused a null
    // one.
    return recordStatus(fnCheckAndReportConflictingProcess(text, answer, nullptr));
}

int PIMDriverInterface::kxpimTerminateSession() {
    if (!fnTerminateSession)
        return 1;
    // Records the status in the exit code, whereas finalize() calls the library function directly
    // and ignores its result.
    return recordStatus(fnTerminateSession(session));
}
