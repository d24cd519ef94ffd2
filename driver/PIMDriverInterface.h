// PIMDriverInterface: the layer between the session and the product-install library. It
// loads KXPIM.dylib, binds its twelve functions by name, holds the library's session handle
// and the host's progress callback, turns each user action and information request into one
// library call, and turns the library's progress reports into what the host receives.
//
// Error contract: operations answer with a status: 1 when the request is refused (unknown
// action name, function not bound), otherwise the library's status after the status rule
// (101 becomes 1). Every nonzero status also becomes the session's exit code. The one thing
// logged here is an "install" or "update" refused with 1 (an error) because a text of the
// host cannot go into the driver XML unchanged. No lock is taken around library calls: the
// host calls one at a time, while progress reports may arrive on the library's threads.
#pragma once

#include <atomic>
#include <string>

#include "driver/KXIM.h"
#include "driver/kxpim.h"
#include "utils/NativeLibrary.h"

// The module's progress entry point handed to the library with the install, uninstall and
// check-for-update calls. Handles the report at once on the calling thread; always 0.
extern "C" int clientProgressCallBack(kxpimProgressInfo* report);

class PIMDriverInterface {
public:
    PIMDriverInterface();
    // finalize(), then the library handle is released.
    ~PIMDriverInterface();
    PIMDriverInterface(const PIMDriverInterface&) = delete;
    PIMDriverInterface& operator=(const PIMDriverInterface&) = delete;

    // Loads the library once (a held library ignores the path) and binds every function still
    // unbound, stopping at the first missing one; bound functions stay bound. True when all
    // twelve are bound.
    bool initialize(std::string& path);
    // Stores the host's progress callback; for a mode other than -1 creates a library
    // session, ending the one it replaces first. Mode -1 returns 0 and keeps the session.
    int startWorkFlow(NRIMProductInstallationInfo* info, kxpimUserMode mode);
    // Terminates the library session when one exists, unloads the library, clears everything.
    void finalize();

    // The user action named in info->actionName (compared whole and case-sensitively).
    int handleMessagesFromClient(NRIMProductInstallationInfo* info);
    // The information request named in info->actionName; other names answer 0 untouched.
    int getInformationForClient(NRIMProductInstallationInfo* info, char** answer);

    // The host's driver XML of info, completed under /DriverInfo/RequestInfo with the install
    // folder, the install language and deleteUserPreferences "false". A text that is not XML
    // comes back unchanged. `refused`, when given, receives the name of the first element
    // ("InstallDir" or "InstallLanguage") that could not hold the host's text unchanged (not
    // UTF-8, or a character XML does not allow), else the empty text; the document must then
    // not reach the library.
    std::string preProcessDriverXML(NRIMProductInstallationInfo* info,
                                    std::string* refused = nullptr);

    // One wrapper per library call: call, status rule, nonzero status into the exit code.
    int kxpimCreateSession(kxpimUserMode mode);
    int kxpimInstallProduct(NRIMProductInstallationInfo* info);
    int kxpimUnInstallProduct(std::string const& text);
    int kxpimControlProgress(kxpimControlProgressEnum code, std::string const& text);
    int kxpimLaunchProduct(std::string const& text);
    int kxpimCheckForUpdates(std::string const& text);
    // A status 0 that leaves the answer null also sets the exit code to 0.
    int kxpimGetAvailableUpdates(std::string const& text, char** answer);
    // On status 0 the answer receives a strdup'ed "true" or "false" for the host to free().
    int kxpimAreUpdatesEnabled(char** answer);
    int kxpimCheckConflictingProcess(char const* text, char** answer);
    int kxpimTerminateSession();

    // A report of the library turned into the progress XML and the record for the host; a
    // report that ends an operation first sets the exit code and writes both summaries. The
    // host's callback is called with no lock held. Always 0.
    int handleProgress(kxpimProgressInfo* report);
    // The "<ProgressData/>" document of a report, as text.
    void getXmlForProgressData(kxpimProgressInfo* report, std::string& out);

    // The status rule: 101 is reported as 1, every other status unchanged.
    static int getNRIMStatusFromKXPIMStatus(kxpimStatus status);

    bool isLibraryLoaded() { return library.isLoaded(); }
    void* getSession() const { return session; }
    NRIMProgressCallback getHostProgressCallback() const { return hostProgressCallback.load(); }

private:
    // Status rule, then a nonzero status into the session's exit code.
    int recordStatus(kxpimStatus status);

    ZOLTUtils::NativeLibrary library;
    void* session;
    // Read by progress reports on the library's threads while a later start may replace it.
    std::atomic<NRIMProgressCallback> hostProgressCallback;
    // Member order as the library's functions were laid out; binding order differs.
    kxpimCreateSessionFn fnCreateSession;
    kxpimInstallProductFn fnInstallProduct;
    kxpimDownloadProductFn fnDownloadProduct;
    kxpimUnInstallProductFn fnUnInstallProduct;
    kxpimRepairProductFn fnRepairProduct;
    kxpimControlProgressFn fnControlProgress;
    kxpimLaunchProductFn fnLaunchProduct;
    kxpimTerminateSessionFn fnTerminateSession;
    kxpimCheckForUpdateFn fnCheckForUpdate;
    kxpimGetAvailableUpdateInfoFn fnGetAvailableUpdateInfo;
    kxpimAreUpdatesEnabledFn fnAreUpdatesEnabled;
    kxpimCheckAndReportConflictingProcessFn fnCheckAndReportConflictingProcess;
};
