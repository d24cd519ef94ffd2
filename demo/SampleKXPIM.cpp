// The demo's product-install library: the twelve C functions of KXPIM.dylib in a friendly,
// self-contained form. "Installing" writes a small payload of text files into the install
// folder named by the completed driver XML, on a thread of the library's own, and reports
// each step through the progress callback it was handed, as a real library does; it warns
// through the log function of its session that the product runs without a licence key.
//
// Error contract: every function returns 0 on success and 101 (shown to the host as 1) when
// it refuses: no session, an operation already running, a function this sample does not do.
// A started operation always ends with exactly one end-of-operation report (progress type
// 16, or 8 for the update check), whose error code tells how it went. Answer texts are made
// with malloc; the host releases them with free. After kxpimTerminateSession returns, the
// library makes no call into the module.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/kxpim.h"

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char *const kModule = "KXPIM";
const char *const kComponent = "SampleInstaller";
const char *const kDefaultProduct = "Orvek Demo";
// A driver XML may slow the demo down or speed it up; anything above this is taken as this.
const long kMaxStepDelayMs = 10000;
const long kDefaultStepDelayMs = 250;
// For the host's tests: a driver XML may make one function of this library hang for a while
// (<StallIn ms="...">kxpimInstallProduct</StallIn>, or kxpimTerminateSession), as a library
// that blocks would. The demo's own driver XML has none.
const long kMaxStallMs = 60000;

struct PayloadFile {
    const char *relativePath;
    const char *content;
    mode_t mode;
};

// The product: a launcher script, a readme, a licence and a version file.
const PayloadFile kPayload[] = {
    {"README.txt",
     "Orvek Demo\n\nInstalled by the sample product-install library of the KXIM demo.\n", 0644},
    {"bin/orvek-demo", "#!/bin/sh\necho 'Orvek Demo 1.0.0'\n", 0755},
    {"share/orvek-demo/LICENSE.txt", "Trial licence: for demonstration only.\n", 0644},
    {"share/orvek-demo/version.txt", "1.0.0\n", 0644},
};
const size_t kPayloadCount = sizeof kPayload / sizeof kPayload[0];

// The folders of the payload, deepest first, so an uninstall can remove them once empty.
const char *const kPayloadFolders[] = {"share/orvek-demo", "share", "bin"};

struct Request {
    std::string installDir;
    std::string product = kDefaultProduct;
    std::string language;
    long stepDelayMs = kDefaultStepDelayMs;
    std::string stallIn;
    long stallMs = 0;
};

struct Session {
    LogMessageFnPtr logFunction = nullptr;
    int mode = 1;
    std::string id;
    std::mutex mutex;             // guards worker, lastInstallDir and the wake-up below
    std::condition_variable wake; // ends a step delay early on cancel
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<bool> cancelled{false};
    std::string lastInstallDir;
    std::atomic<long> stallInTerminateMs{0};
};

std::atomic<unsigned> sessionCounter{0};

void logLine(Session *session, int level, const char *format, const std::string &value) {
    if (session->logFunction)
        session->logFunction(level, kModule, kComponent, "", "", format, value.c_str());
}

// The string value of the first node the path finds, or empty.
std::string firstValue(xmlXPathContextPtr context, const char *path) {
    std::string value;
    xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST path, context);
    if (found && found->nodesetval && found->nodesetval->nodeNr > 0) {
        xmlChar *text = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
        if (text) {
            value = reinterpret_cast<const char *>(text);
            xmlFree(text);
        }
    }
    xmlXPathFreeObject(found);
    return value;
}

std::string trimmed(const std::string &text) {
    const char *blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// A number of milliseconds, 0 or more; false for anything else.
bool readMilliseconds(const std::string &text, long &value) {
    std::string digits = trimmed(text);
    if (digits.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    long number = std::strtol(digits.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || number < 0)
        return false;
    value = number;
    return true;
}

// Hangs the calling function for the time the driver XML asked, ignoring everything else.
void stall(long ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Reads what the sample needs from a driver XML; false when the text is not XML.
bool parseRequest(const char *text, Request &request) {
    if (!text || !*text)
        return false;
    xmlDocPtr doc = xmlReadMemory(text, static_cast<int>(strlen(text)), "driver.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return false;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (context) {
        request.installDir = trimmed(firstValue(context, "/DriverInfo/RequestInfo/InstallDir"));
        request.language = trimmed(firstValue(context, "/DriverInfo/RequestInfo/InstallLanguage"));
        std::string product = trimmed(firstValue(context, "/DriverInfo/ProductInfo/ProductName"));
        if (!product.empty())
            request.product = product;
        long value = 0;
        if (readMilliseconds(firstValue(context, "/DriverInfo/DemoOptions/StepDelayMs"), value))
            request.stepDelayMs = value > kMaxStepDelayMs ? kMaxStepDelayMs : value;
        request.stallIn = trimmed(firstValue(context, "/DriverInfo/DemoOptions/StallIn"));
        if (readMilliseconds(firstValue(context, "/DriverInfo/DemoOptions/StallIn/@ms"), value))
            request.stallMs = value > kMaxStallMs ? kMaxStallMs : value;
        xmlXPathFreeContext(context);
    }
    xmlFreeDoc(doc);
    return true;
}

// Makes a folder and its missing parents; false with errno set on failure.
bool makeFolders(const std::string &path) {
    if (path.empty())
        return false;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        pos = next;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Writes one payload file. O_NOFOLLOW: a link planted at the file's place is refused rather
// than followed to somewhere outside the install folder.
bool writePayloadFile(const std::string &path, const PayloadFile &file, std::string &error) {
    if (!makeFolders(parentOf(path))) {
        error = "cannot create the folder of " + path + ": " + strerror(errno);
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, file.mode);
    if (fd < 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    size_t length = strlen(file.content);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, file.content + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = "cannot write " + path + ": " + strerror(errno);
            close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    fchmod(fd, file.mode);
    if (close(fd) != 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

class Reporter {
public:
    Reporter(Session *session, kxpimProgressCallback callback)
        : session_(session), callback_(callback), started_(std::chrono::steady_clock::now()) {}

    void send(int32_t type, int32_t errorCode, float percent, int64_t bytes,
              const std::string &message) {
        if (!callback_)
            return;
        kxpimProgressInfo info;
        std::memset(&info, 0, sizeof info);
        std::string id = session_->id;
        std::string text = message;
        info.sessionID = &id[0];
        info.progressType = type;
        info.errorCode = errorCode;
        info.overallProgressPercentage = percent;
        info.downloadPercentage = 100.0f; // nothing to download: the payload is built in
        info.installPercentage = percent;
        info.sizeDownloaded = bytes;
        info.timeElapsed =
            std::chrono::duration<float>(std::chrono::steady_clock::now() - started_).count();
        info.genericProgressMessage = &text[0];
        callback_(&info);
    }

private:
    Session *session_;
    kxpimProgressCallback callback_;
    std::chrono::steady_clock::time_point started_;
};

// Waits one step of the demo's pace; false when the operation was cancelled meanwhile.
bool pause(Session *session, long delayMs) {
    std::unique_lock<std::mutex> hold(session->mutex);
    session->wake.wait_for(hold, std::chrono::milliseconds(delayMs),
                           [session] { return session->cancelled.load(); });
    return !session->cancelled.load();
}

void installPayload(Session *session, Request request, kxpimProgressCallback callback) {
    Reporter reporter(session, callback);
    const size_t steps = kPayloadCount + 1;
    logLine(session, 30, "Installing into %s", request.installDir);
    reporter.send(kxpimProgressTypeProgress, 0, 0.0f, 0, "Preparing " + request.product);
    int64_t bytes = 0;
    for (size_t i = 0; i < kPayloadCount; ++i) {
        if (!pause(session, request.stepDelayMs)) {
            reporter.send(kxpimProgressTypeFinalEnd, kxpimStatusFailure, 100.0f * i / steps, bytes,
                          "Install cancelled");
            return;
        }
        std::string error;
        std::string path = request.installDir + "/" + kPayload[i].relativePath;
        if (!writePayloadFile(path, kPayload[i], error)) {
            logLine(session, 50, "Install failed: %s", error);
            reporter.send(kxpimProgressTypeFinalEnd, kxpimStatusFailure, 100.0f * i / steps, bytes,
                          "Install failed: " + error);
            return;
        }
        bytes += static_cast<int64_t>(strlen(kPayload[i].content));
        reporter.send(kxpimProgressTypeProgress, 0, 100.0f * (i + 1) / steps, bytes,
                      std::string("Installed ") + kPayload[i].relativePath);
    }
    {
        std::lock_guard<std::mutex> hold(session->mutex);
        session->lastInstallDir = request.installDir;
    }
    logLine(session, 40, "No licence key in the driver XML: %s runs as a trial", request.product);
    pause(session, request.stepDelayMs);
    reporter.send(kxpimProgressTypeFinalEnd, 0, 100.0f, bytes,
                  "Installed " + std::to_string(kPayloadCount) + " files of " + request.product +
                      " into " + request.installDir);
}

void uninstallPayload(Session *session, Request request, kxpimProgressCallback callback) {
    Reporter reporter(session, callback);
    const size_t steps = kPayloadCount + 1;
    reporter.send(kxpimProgressTypeProgress, 0, 0.0f, 0, "Removing " + request.product);
    size_t removed = 0;
    for (size_t i = 0; i < kPayloadCount; ++i) {
        if (!pause(session, request.stepDelayMs)) {
            reporter.send(kxpimProgressTypeFinalEnd, kxpimStatusFailure, 100.0f * i / steps, 0,
                          "Uninstall cancelled");
            return;
        }
        std::string path = request.installDir + "/" + kPayload[i].relativePath;
        if (unlink(path.c_str()) == 0)
            ++removed;
        else if (errno != ENOENT)
            logLine(session, 40, "Could not remove %s", path + ": " + strerror(errno));
        reporter.send(kxpimProgressTypeProgress, 0, 100.0f * (i + 1) / steps, 0,
                      std::string("Removed ") + kPayload[i].relativePath);
    }
    // Only folders the payload made, and only when nothing else was put into them.
    for (const char *folder : kPayloadFolders)
        rmdir((request.installDir + "/" + folder).c_str());
    rmdir(request.installDir.c_str());
    reporter.send(kxpimProgressTypeFinalEnd, 0, 100.0f, 0,
                  "Removed " + std::to_string(removed) + " files from " + request.installDir);
}

void checkForUpdate(Session *session, Request request, kxpimProgressCallback callback) {
    Reporter reporter(session, callback);
    reporter.send(kxpimProgressTypeProgress, 0, 50.0f, 0, "Checking for updates");
    if (!pause(session, request.stepDelayMs)) {
        reporter.send(kxpimProgressTypeOperationEnd, kxpimStatusFailure, 50.0f, 0,
                      "Update check cancelled");
        return;
    }
    reporter.send(kxpimProgressTypeOperationEnd, 0, 100.0f, 0,
                  request.product + " 1.0.0 is up to date");
}

// Runs one operation on the session's worker thread; 101 while another one runs.
template <typename Work> kxpimStatus startOperation(Session *session, Work work) {
    std::lock_guard<std::mutex> hold(session->mutex);
    if (session->running.load())
        return kxpimStatusFailure;
    if (session->worker.joinable())
        session->worker.join(); // the previous operation has ended; reap its thread
    session->cancelled = false;
    session->running = true;
    try {
        session->worker = std::thread([session, work] {
            work();
            session->running = false;
        });
    } catch (const std::exception &) {
        session->running = false;
        return kxpimStatusFailure;
    }
    return kxpimStatusSuccess;
}

std::string lastInstallDir(Session *session) {
    std::lock_guard<std::mutex> hold(session->mutex);
    return session->lastInstallDir;
}

char *copyText(const char *text) {
    return strdup(text);
}

} // namespace

SAMPLE_EXPORT kxpimStatus kxpimCreateSession(void **session, LogMessageFnPtr logFunction,
                                             kxpimUserMode mode) {
    if (!session)
        return kxpimStatusFailure;
    xmlInitParser();
    Session *created = new (std::nothrow) Session;
    if (!created)
        return kxpimStatusFailure;
    created->logFunction = logFunction;
    created->mode = mode;
    created->id = "sample-" + std::to_string(getpid()) + "-" + std::to_string(++sessionCounter);
    *session = created;
    logLine(created, 30, "Sample product-install session %s created", created->id);
    return kxpimStatusSuccess;
}

SAMPLE_EXPORT kxpimStatus kxpimInstallProduct(void *handle, char const *driverXml,
                                              kxpimProgressCallback callback) {
    Session *session = static_cast<Session *>(handle);
    if (!session)
        return kxpimStatusFailure;
    Request request;
    if (!parseRequest(driverXml, request)) {
        logLine(session, 50, "The driver XML is not XML: %s", driverXml ? driverXml : "");
        return kxpimStatusFailure;
    }
    if (request.installDir.empty() || request.installDir[0] != '/') {
        logLine(session, 50, "The driver XML names no absolute install folder: %s",
                request.installDir);
        return kxpimStatusFailure;
    }
    if (request.stallIn == "kxpimInstallProduct")
        stall(request.stallMs);
    if (request.stallIn == "kxpimTerminateSession")
        session->stallInTerminateMs = request.stallMs;
    return startOperation(
        session, [session, request, callback] { installPayload(session, request, callback); });
}

SAMPLE_EXPORT kxpimStatus kxpimDownloadProduct(void *, char const *, kxpimProgressCallback) {
    return kxpimStatusFailure; // nothing to download: the payload is built in
}

SAMPLE_EXPORT kxpimStatus kxpimUnInstallProduct(void *handle, char const *text,
                                                kxpimProgressCallback callback) {
    Session *session = static_cast<Session *>(handle);
    if (!session)
        return kxpimStatusFailure;
    // The folder: the InstallDir of a driver XML, or the text itself when it is a plain
    // folder path, else the folder of this session's own install.
    Request request;
    if (!parseRequest(text, request) && text)
        request.installDir = trimmed(text);
    if (request.installDir.empty())
        request.installDir = lastInstallDir(session);
    if (request.installDir.empty() || request.installDir[0] != '/') {
        logLine(session, 50, "No absolute install folder to uninstall from: %s",
                request.installDir);
        return kxpimStatusFailure;
    }
    return startOperation(
        session, [session, request, callback] { uninstallPayload(session, request, callback); });
}

SAMPLE_EXPORT kxpimStatus kxpimRepairProduct(void *, char const *, kxpimProgressCallback) {
    return kxpimStatusFailure; // the sample has nothing to repair
}

SAMPLE_EXPORT kxpimStatus kxpimControlProgress(void *handle, kxpimControlProgressEnum code,
                                               char const *) {
    Session *session = static_cast<Session *>(handle);
    if (!session)
        return kxpimStatusFailure;
    if (code == kxpimControlProgressCancel) {
        {
            std::lock_guard<std::mutex> hold(session->mutex);
            session->cancelled = true;
        }
        session->wake.notify_all();
        return kxpimStatusSuccess;
    }
    // Retry: each step of the sample either succeeds or ends the operation, so a retry is
    // simply another "install"; nothing is pending here.
    return code == kxpimControlProgressRetry ? kxpimStatusSuccess : kxpimStatusFailure;
}

SAMPLE_EXPORT kxpimStatus kxpimLaunchProduct(void *handle, char const *, kxpimProgressCallback) {
    Session *session = static_cast<Session *>(handle);
    if (!session)
        return kxpimStatusFailure;
    std::string folder = lastInstallDir(session);
    struct stat st;
    if (folder.empty() || stat((folder + "/" + kPayload[1].relativePath).c_str(), &st) != 0) {
        logLine(session, 50, "Nothing to launch: %s",
                "the product is not installed in this session");
        return kxpimStatusFailure;
    }
    logLine(session, 30, "The demo product at %s has no window to open", folder);
    return kxpimStatusSuccess;
}

SAMPLE_EXPORT kxpimStatus kxpimCheckForUpdate(void *handle, char const *text,
                                              kxpimProgressCallback callback) {
    Session *session = static_cast<Session *>(handle);
    if (!session)
        return kxpimStatusFailure;
    Request request;
    parseRequest(text, request);
    return startOperation(
        session, [session, request, callback] { checkForUpdate(session, request, callback); });
}

SAMPLE_EXPORT kxpimStatus kxpimGetAvailableUpdateInfo(void *handle, char const *, char **answer) {
    if (!handle || !answer)
        return kxpimStatusFailure;
    *answer = copyText("<AvailableUpdates/>");
    return *answer ? kxpimStatusSuccess : kxpimStatusFailure;
}

SAMPLE_EXPORT kxpimStatus kxpimAreUpdatesEnabled(bool *enabled) {
    if (!enabled)
        return kxpimStatusFailure;
    *enabled = true;
    return kxpimStatusSuccess;
}

SAMPLE_EXPORT kxpimStatus kxpimCheckAndReportConflictingProcess(char const *, char **answer,
                                                                void *) {
    if (!answer)
        return kxpimStatusFailure;
    // The demo product never runs, so nothing can be in its way.
    *answer = copyText("<errorData><conflictingProcesses/></errorData>");
    return *answer ? kxpimStatusSuccess : kxpimStatusFailure;
}

SAMPLE_EXPORT kxpimStatus kxpimTerminateSession(void *handle) {
    Session *session = static_cast<Session *>(handle);
    if (!session)
        return kxpimStatusFailure;
    stall(session->stallInTerminateMs.load());
    // An operation still running is cancelled and waited for: after this returns the
    // library must not call into the module any more.
    {
        std::lock_guard<std::mutex> hold(session->mutex);
        session->cancelled = true;
    }
    session->wake.notify_all();
    std::thread worker;
    {
        std::lock_guard<std::mutex> hold(session->mutex);
        worker = std::move(session->worker);
    }
    if (worker.joinable())
        worker.join();
    logLine(session, 30, "Sample product-install session %s ended", session->id);
    delete session;
    return kxpimStatusSuccess;
}
