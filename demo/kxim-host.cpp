// kxim-host: a small host installer application for trying the module by hand. It loads
// libKXIM.so with dlopen, as the maker's installer does, and drives one install session
// through the six exported functions: start a workflow, send one action with its request
// text, show the progress reports (a live bar on a terminal, one line per report otherwise),
// wait for the report that ends the operation, ask "isProductUpdateEnabled", end the
// workflow, and print where "Install.log" and "Summary.htm" are and what the summary says.
//
// Exit status: 0 when every call and the operation succeeded; 1 when an export returned a
// nonzero code or the operation ended with a nonzero status (or the host itself failed); 2
// for bad usage or a request file that cannot be read (it must be a regular file of at most
// 16 MiB); 3 when the module cannot be loaded or lacks an export; 4 when the session did not
// end within the timeout: the operation did not end in time, or a call into the module did
// not return (the host then ends at once, whatever the library is doing).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "driver/KXIM.h"

#ifndef KXIM_HOST_DEFAULT_MODULE
// The build can replace this with another string. It ends up both as the default of
// Options::module and in the usage text. A name without a slash makes dlopen search the linker's
// library paths, so a module in the current folder needs "--module ./libKXIM.so".
#define KXIM_HOST_DEFAULT_MODULE "libKXIM.so"
#endif

namespace {

// These values are the process exit codes. parseArguments and loadModule return -1 for "carry on"
// and main tests for ">= 0", so no member here may be negative.
enum ExitStatus {
    kExitSuccess = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNoModule = 3,
    kExitTimeout = 4,
};

const char *const kLibraryPlace =
    "/Library/Application Support/Orvek/Orvek Shared Base/RAZir/KXPIM.dylib";
const char *const kLogPlace = "/Library/Logs/Orvek/Installers/Install.log";
// A request file or summary larger than this is refused rather than read.
const size_t kMaxFileBytes = 16 * 1024 * 1024;
// Once the time-out has been reported, ending the workflow (which cancels the operation) gets
// this much longer, and no more than the time-out itself.
const double kEndGraceSeconds = 5;

void printUsage(FILE *out) {
    std::fprintf(
        out,
        "Usage: kxim-host [options] MACHINE_ROOT ACTION [REQUEST_FILE]\n"
        "\n"
        "Runs one install session against the KXIM module: loads libKXIM.so, starts a\n"
        "workflow, sends ACTION with the text of REQUEST_FILE, shows the progress reports,\n"
        "asks \"isProductUpdateEnabled\", ends the workflow and prints where Install.log and\n"
        "Summary.htm are and what the summary says.\n"
        "\n"
        "  MACHINE_ROOT  a folder that stands for \"/\" of the Mac layout (it becomes KXIM_ROOT).\n"
        "                The product-install library must be at\n"
        "                MACHINE_ROOT%s\n"
        "  ACTION        a user action: install, update, uninstall, checkForUpdate, launchApp,\n"
        "                cancel, retry, retryv2; or an information request:\n"
        "                getAvailableUpdates, isProductUpdateEnabled, checkConflictingProcess\n"
        "  REQUEST_FILE  the request text: the driver XML for install and update (required\n"
        "                there), for example demo/sample-driver.xml; for uninstall with the\n"
        "                sample library, a driver XML naming InstallDir or a file holding\n"
        "                the install folder\n"
        "\n"
        "Options:\n"
        "  --module PATH      the module to load (default: %s)\n"
        "  --install-dir DIR  install folder handed to the module\n"
        "                     (default: MACHINE_ROOT/Applications/Orvek Demo)\n"
        "  --language CODE    install language handed to the module (default: en_US)\n"
        "  --timeout SECONDS  how long the session may take (default: 60); an operation\n"
        "                     still running then is cancelled by ending the workflow, which\n"
        "                     gets at most 5 more seconds\n"
        "  --help             show this text\n"
        "\n"
        "Exit status: 0 success; 1 a call or the operation failed (its code is printed);\n"
        "2 bad usage or unreadable request file (a regular file of at most 16 MiB);\n"
        "3 module not loadable; 4 timeout (a call into the module that does not return\n"
        "ends kxim-host at the limit).\n",
        kLibraryPlace, KXIM_HOST_DEFAULT_MODULE);
}

// Holds the defaults that parseArguments overwrites. An empty installDir means "not given": main
// fills it in later, because the default depends on the resolved root. An empty requestFile means
// that no request text is sent.
struct Options {
    std::string module = KXIM_HOST_DEFAULT_MODULE;
    std::string root;
    std::string action;
    std::string requestFile;
    std::string installDir;
    std::string language = "en_US";
    double timeoutSeconds = 60;
};

// Returns the exit status so that a caller can print the message and leave in one return
// statement.
int usageError(const std::string &message) {
    std::fprintf(stderr, "kxim-host: %s\nTry 'kxim-host --help'.\n", message.c_str());
    return kExitUsage;
}

// These are the actions whose end main waits for. For any other user action main takes only an end
// report that is already there when nrim_UserAction returns, so a new long-running action must be
// added here or it won't be waited for.
bool isProgressAction(const std::string &action) {
    return action == "install" || action == "update" || action == "uninstall" ||
           action == "checkForUpdate";
}

// Names listed here go to nrim_GetInformation and print an answer; every other name goes to
// nrim_UserAction. An unknown name isn't refused by the host but handed to the module as an
// action.
bool isInformationRequest(const std::string &action) {
    return action == "getAvailableUpdates" || action == "isProductUpdateEnabled" ||
           action == "checkConflictingProcess";
}

// Returns -1 when the options are fine, else the exit status to end with.
int parseArguments(int argc, char **argv, Options &options) {
    std::string positional[3];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, which works because i
        // is captured by reference. The value isn't inspected, so "--timeout -5" reaches the range
        // check instead of being reported as an unknown option.
        auto value = [&](std::string &into) {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        // Acts as soon as it is met: an error in an earlier argument wins over it, and later
        // arguments are not looked at.
        if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            return kExitSuccess;
        } else if (arg == "--module") {
            if (!value(options.module))
                return usageError("--module needs a path");
        } else if (arg == "--install-dir") {
            if (!value(options.installDir))
                return usageError("--install-dir needs a folder");
        } else if (arg == "--language") {
            if (!value(options.language))
                return usageError("--language needs a code");
        } else if (arg == "--timeout") {
            std::string text;
            if (!value(text))
                return usageError("--timeout needs a number of seconds");
            char *end = nullptr;
            double seconds = std::strtod(text.c_str(), &end);
            // The end pointer must have reached the terminator, so "10s" is refused while "1.5"
            // and "1e3" pass. Writing the test as !(seconds > 0) also catches "nan", for which
            // every comparison is false, and the upper limit catches "inf".
            if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400)
                return usageError("--timeout needs a number of seconds above 0: " + text);
            options.timeoutSeconds = seconds;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            return usageError("unknown option " + arg);
        } else {
            // After "--" the next argument is taken literally, so a folder named "-x" can be
            // given. It covers just that one argument; a later one starting with a dash is again
            // read as an option. A lone "-" is an ordinary positional argument.
            if (arg == "--" && i + 1 < argc)
                arg = argv[++i];
            // Keeps the write below inside the three-element array.
            if (count == 3)
                return usageError("too many arguments");
            positional[count++] = arg;
        }
    }
    if (count < 2)
        return usageError("needs a machine root and an action");
    options.root = positional[0];
    options.action = positional[1];
    options.requestFile = positional[2];
    // An empty third argument counts as missing too, since only the string is tested. For the
    // remaining actions the request file is optional.
    if ((options.action == "install" || options.action == "update") && options.requestFile.empty())
        return usageError(options.action + " needs a driver XML file");
    return -1;
}

// Reads a regular file of at most kMaxFileBytes. Anything else (a folder, a named pipe, a
// device such as /dev/zero) is refused without waiting for it or reading it without end.
bool readWholeFile(const std::string &path, std::string &out, std::string &error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool fine = false;
    if (fstat(fd, &st) != 0)
        error = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        error = "it is a folder";
    else if (!S_ISREG(st.st_mode))
        error = "it is not a regular file";
    else if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes)
        error = "it is larger than 16 MiB";
    else
        fine = true;
    std::string text;
    char buffer[65536];
    while (fine) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            fine = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > kMaxFileBytes) {
            error = "it is larger than 16 MiB"; // it grew while it was read
            fine = false;
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    close(fd);
    if (fine)
        out.swap(text);
    return fine;
}

// One character of well-formed UTF-8 at text[at]: its length (0 when the bytes there are not
// one) and its code point.
size_t utf8Character(const std::string &text, size_t at, uint32_t &code) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Library texts are shown on the user's terminal: control characters become blanks so a
// message cannot drive the terminal. That is the C0 ones and DEL, the C1 ones (U+0080 to
// U+009F, and a byte 0x80 to 0x9F that is not part of a UTF-8 character, which a terminal may
// take as one: 0x9B starts an escape sequence), and the bidirectional overrides and isolates
// (U+202A to U+202E, U+2066 to U+2069), which would show the text in another order than it has.
std::string printable(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            out += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
            ++at;
            continue;
        }
        uint32_t code = 0;
        const size_t length = utf8Character(text, at, code);
        if (length == 0) {
            out += c <= 0x9F ? ' ' : static_cast<char>(c);
            ++at;
            continue;
        }
        const bool control = code <= 0x9F || (code >= 0x202A && code <= 0x202E) ||
                             (code >= 0x2066 && code <= 0x2069);
        if (control)
            out += ' ';
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

// The library's message as it stands in the progress XML (a subtree reads as its text).
std::string messageOfProgressXml(const char *xml) {
    std::string message;
    if (!xml)
        return message;
    // The length is passed explicitly and the name "progress.xml" serves only as a label for the
    // document. The flags forbid network access and keep parser messages off stderr; text that
    // doesn't parse gives an empty message.
    xmlDocPtr doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), "progress.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc)
        return message;
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    if (context) {
        // The XPath string() function gives an empty string when the element is missing, so that
        // case needs no branch. The result belongs to the XPath object and is copied into message
        // before the object is freed.
        xmlXPathObjectPtr found = xmlXPathEvalExpression(
            BAD_CAST "string(/ProgressData/MsgData/genericProgressMessage)", context);
        if (found && found->type == XPATH_STRING && found->stringval)
            message = reinterpret_cast<const char *>(found->stringval);
        xmlXPathFreeObject(found);
        xmlXPathFreeContext(context);
    }
    xmlFreeDoc(doc);
    return message;
}

// What the host keeps of the report that ended the operation.
struct OperationEnd {
    int status = 0;
    std::string summaryFile;
    std::string message;
};

// Shows the reports as they come (on the library's threads) and lets the main thread wait
// for the end of the operation.
class ProgressView {
public:
    // The terminal choice is fixed for the life of the view and selects between a redrawn bar and
    // one line per report.
    explicit ProgressView(bool terminal) : terminal_(terminal) {}

    // Prefers the record's own message for an end report and falls back to the progress XML when
    // that is null. The XML is parsed before the lock is taken, so the mutex covers only the
    // output and the shared state.
    void show(const NRIMProgressInfo *record) {
        std::string message = record->kind == NRIMProgressKindOperationEnd && record->message
                                  ? std::string(record->message)
                                  : messageOfProgressXml(record->progressXml);
        message = printable(message);
        float percent = record->overallProgressPercentage;
        std::lock_guard<std::mutex> hold(mutex_);
        if (terminal_)
            drawBar(percent, message, record->kind == NRIMProgressKindOperationEnd);
        // The end line is printed in both modes; on a terminal drawBar has just closed its line
        // with a newline, so this text starts on a fresh one.
        if (record->kind == NRIMProgressKindOperationEnd) {
            std::printf("%-8s %5.1f%%  status %d: %s\n", "end", percent, record->status,
                        message.c_str());
            // The first end report decides the result. A later one is still printed but doesn't
            // replace what waitForEnd and ended hand out.
            if (!ended_) {
                ended_ = true;
                end_.status = record->status;
                // Copied into a std::string because the record's texts are gone once the callback
                // returns, while main reads the path much later. A null path becomes empty, which
                // printSummary treats as no summary.
                end_.summaryFile = record->summaryFilePath ? record->summaryFilePath : "";
                end_.message = message;
            }
            std::fflush(stdout);
            endReached_.notify_all();
        } else if (!terminal_) {
            // Any kind other than progress or operation end is labelled "info". A line reads, for
            // example, "progress  42.5%  Copying files".
            const char *label = record->kind == NRIMProgressKindProgress ? "progress" : "info";
            std::printf("%-8s %5.1f%%  %s\n", label, percent, message.c_str());
            std::fflush(stdout);
        }
    }

    bool waitForEnd(std::chrono::steady_clock::time_point limit, OperationEnd &end) {
        std::unique_lock<std::mutex> hold(mutex_);
        bool reached = endReached_.wait_until(hold, limit, [this] { return ended_; });
        if (reached)
            end = end_;
        return reached;
    }

    // The same answer as waitForEnd without blocking; end is written only when true is returned.
    bool ended(OperationEnd &end) {
        std::lock_guard<std::mutex> hold(mutex_);
        if (ended_)
            end = end_;
        return ended_;
    }

    // A bar left unfinished (a timeout) must not share its line with what follows.
    void closeLine() {
        std::lock_guard<std::mutex> hold(mutex_);
        closeLineHeld();
    }

    // The same from the thread that ends the host at the limit, which must not wait for a
    // report that is being shown (its output may be stuck).
    void closeLineIfFree() {
        std::unique_lock<std::mutex> hold(mutex_, std::try_to_lock);
        if (hold.owns_lock())
            closeLineHeld();
    }

private:
    void closeLineHeld() {
        if (terminal_ && barShown_ && !ended_) {
            std::printf("\n");
            std::fflush(stdout);
        }
        barShown_ = false;
    }

    // Must be called with mutex_ held, since it writes barShown_ and the terminal line.
    void drawBar(float percent, const std::string &message, bool last) {
        const int cells = 30;
        float clamped = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
        // Adding 0.5 before the cast rounds to the nearest cell: 50% gives 15.5, so 15 cells; 2%
        // gives 1.1, so 1; 99% gives 30.2, so a full bar. Clamping first keeps filled within 0 to
        // 30, without which cells - filled could go negative and become a huge string length.
        int filled = static_cast<int>(clamped * cells / 100.0f + 0.5f);
        std::string line = "[" + std::string(filled, '#') + std::string(cells - filled, '-') + "] ";
        char number[16];
        std::snprintf(number, sizeof number, "%3.0f%%  ", clamped);
        line += number;
        line += message;
        size_t width = terminalWidth();
        // One column stays free so that the text doesn't wrap: the erase sequence clears a single
        // row, and a wrapped bar would leave remains behind. The length is counted in bytes, so
        // text with multi-byte characters is cut earlier than its width on screen requires.
        if (line.size() > width - 1) {
            size_t cut = width - 1;
            // Cut at a character boundary of the UTF-8 text.
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            // line[cut] is the first byte dropped. With width 80 and a two-byte character at bytes
            // 78 and 79, cut starts at 79, finds a continuation byte, steps back to 78, and the
            // whole character goes.
            line.resize(cut);
        }
        // The carriage return and "\033[K" erase the previous bar before the new one is written.
        // The last bar gets a newline and stays visible.
        std::printf("\r\033[K%s%s", line.c_str(), last ? "\n" : "");
        std::fflush(stdout);
        barShown_ = !last;
    }

    static size_t terminalWidth() {
        struct winsize size;
        // The bar, its brackets and the percentage take 39 columns: 33 for "[", 30 cells and "] ",
        // then 6 for the number. A width of 40 is therefore the least that holds them with one
        // column free. Smaller or unknown sizes fall back to 80.
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40)
            return size.ws_col;
        return 80;
    }

    const bool terminal_;
    // Guards ended_, barShown_ and end_, and also keeps the output of reports arriving on
    // different threads from mixing.
    std::mutex mutex_;
    std::condition_variable endReached_;
    bool ended_ = false;
    bool barShown_ = false;
    OperationEnd end_;
};

// The callback receives nothing but the record, so it finds the view through this pointer. It is
// atomic because main sets and clears it while library threads may read it.
std::atomic<ProgressView *> progressView{nullptr};

// The host's progress callback: the record and its texts live only during this call. No
// exception may go back into the module's C code.
int hostProgress(NRIMProgressInfo *record) {
    ProgressView *view = progressView.load();
    try {
        if (record && view)
            view->show(record);
    } catch (...) {
    }
    return 0;
}

// Bounds the session by --timeout: a call into the module that has not returned at the limit
// (a library that blocks in a call or never returns from kxpimTerminateSession) ends the host
// there, with exit status 4, since nothing else can take the call back. The limit counts from
// the start; once the operation's wait has run out, the calls that end the session get a short
// grace of their own.
class Watchdog {
public:
    explicit Watchdog(double seconds)
        : seconds_(seconds), limit_(std::chrono::steady_clock::now() +
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        std::chrono::duration<double>(seconds))),
          thread_([this] { watch(); }) {}

    ~Watchdog() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::chrono::steady_clock::time_point limit() {
        std::lock_guard<std::mutex> hold(mutex_);
        return limit_;
    }

    // The time-out has been reported: what is left to call gets this much more time.
    void allowGrace(double seconds) {
        std::lock_guard<std::mutex> hold(mutex_);
        grace_ = seconds;
        limit_ = std::chrono::steady_clock::now() +
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(seconds));
        changed_.notify_all();
    }

    // A call into the module, named as the messages name it, for the length of a scope.
    class Call {
    public:
        Call(Watchdog &watchdog, std::string name) : watchdog_(watchdog) {
            std::lock_guard<std::mutex> hold(watchdog_.mutex_);
            watchdog_.call_ = std::move(name);
            watchdog_.changed_.notify_all();
        }
        ~Call() {
            std::lock_guard<std::mutex> hold(watchdog_.mutex_);
            watchdog_.call_.clear();
        }
        Call(const Call &) = delete;
        Call &operator=(const Call &) = delete;

    private:
        Watchdog &watchdog_;
    };

private:
    void watch() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (!stopped_) {
            if (call_.empty())
                changed_.wait(hold, [this] { return stopped_ || !call_.empty(); });
            else if (std::chrono::steady_clock::now() >= limit_)
                giveUp();
            else
                changed_.wait_until(hold, limit_);
        }
    }

    [[noreturn]] void giveUp() {
        ProgressView *view = progressView.load();
        if (view)
            view->closeLineIfFree();
        if (grace_ > 0)
            std::fprintf(stderr,
                         "kxim-host: %s did not return within %g seconds after the time-out; "
                         "giving up\n",
                         call_.c_str(), grace_);
        else
            std::fprintf(stderr, "kxim-host: %s did not return within %g seconds; giving up\n",
                         call_.c_str(), seconds_);
        // What was printed so far is kept, unless another thread is stuck printing.
        if (ftrylockfile(stdout) == 0) {
            std::fflush(stdout);
            funlockfile(stdout);
        }
        _exit(kExitTimeout);
    }

    const double seconds_;
    double grace_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point limit_;
    std::string call_;
    bool stopped_ = false;
    std::thread thread_;
};

std::string callName(const char *call, const std::string &name) {
    return name.empty() ? std::string(call) : std::string(call) + "(\"" + name + "\")";
}

// The pointer types are taken from the declarations in the header, so they follow a change of
// signature there. decltype doesn't evaluate its operand, so naming the functions here creates no
// link-time need for the module.
struct Module {
    decltype(&nrim_startWorkflow) startWorkflow = nullptr;
    decltype(&nrim_startWorkflowWithMode) startWorkflowWithMode = nullptr;
    decltype(&nrim_UserAction) userAction = nullptr;
    decltype(&nrim_GetInformation) getInformation = nullptr;
    decltype(&nrim_endWorkflow) endWorkflow = nullptr;
    decltype(&kximSetLoggerFnPtr) setLogger = nullptr;
};

// Looks up one export and converts it to the type of the target pointer. That type isn't checked
// against the library, so the name must match the member it is bound to.
template <typename Fn> bool bind(void *handle, const char *name, Fn &into) {
    into = reinterpret_cast<Fn>(dlsym(handle, name));
    if (!into)
        std::fprintf(stderr, "kxim-host: the module has no export %s\n", name);
    return into != nullptr;
}

// The module stays loaded until the process exits, as in an installer that loads it once.
int loadModule(const std::string &path, Module &module) {
    // Clears any older error so that the text read after a failed dlopen belongs to that call.
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here, where they can be reported, rather than in the
    // middle of a session. RTLD_LOCAL keeps the module's symbols from being used to resolve those
    // of libraries loaded later.
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        std::fprintf(stderr, "kxim-host: cannot load the module %s: %s\n", path.c_str(),
                     why ? why : "unknown error");
        return kExitNoModule;
    }
    bool all = bind(handle, "nrim_startWorkflow", module.startWorkflow);
    // The call stands to the left of && so that it runs even after an earlier miss; the other way
    // round, only the first missing export would be named.
    all = bind(handle, "nrim_startWorkflowWithMode", module.startWorkflowWithMode) && all;
    all = bind(handle, "nrim_UserAction", module.userAction) && all;
    all = bind(handle, "nrim_GetInformation", module.getInformation) && all;
    all = bind(handle, "nrim_endWorkflow", module.endWorkflow) && all;
    all = bind(handle, "kximSetLoggerFnPtr", module.setLogger) && all;
    return all ? -1 : kExitNoModule;
}

// An empty name leaves out the parentheses, for calls that have no action: "nrim_startWorkflow
// failed with return code 5" against "nrim_UserAction("install") failed with return code 5".
void reportFailure(const char *call, const std::string &name, int code) {
    if (name.empty())
        std::fprintf(stderr, "kxim-host: %s failed with return code %d\n", call, code);
    else
        std::fprintf(stderr, "kxim-host: %s(\"%s\") failed with return code %d\n", call,
                     name.c_str(), code);
}

bool fileExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A null end, or one without a summary path, prints "none". The log path is printed without
// checking that the file exists, and a summary that can't be read is reported here but doesn't
// change the exit status.
void printSummary(const std::string &root, const OperationEnd *end) {
    std::printf("\nInstall.log: %s\n", (root + kLogPlace).c_str());
    if (!end || end->summaryFile.empty()) {
        std::printf("Summary.htm: none (no operation ended in this session)\n");
        return;
    }
    std::printf("Summary.htm: %s\n", end->summaryFile.c_str());
    std::string text, error;
    if (!readWholeFile(end->summaryFile, text, error)) {
        std::printf("  (cannot be read: %s)\n", error.c_str());
        return;
    }
    // The file is the summary wrapped in <PRE> ... </PRE>.
    const std::string open = "<PRE>", close = "</PRE>";
    if (text.compare(0, open.size(), open) == 0)
        text.erase(0, open.size());
    // The size test comes first because the subtraction is unsigned and would wrap for a shorter
    // text. "<PRE>ok</PRE>" becomes "ok</PRE>" and then "ok"; a closing tag followed by anything,
    // even a newline, is left in place.
    if (text.size() >= close.size() &&
        text.compare(text.size() - close.size(), close.size(), close) == 0)
        text.erase(text.size() - close.size());
    std::printf("What the summary says:\n");
    std::istringstream lines(text);
    std::string line;
    // Split into lines before printable is applied, since that would turn the newlines into
    // blanks.
    while (std::getline(lines, line))
        std::printf("    %s\n", printable(line).c_str());
}

// Clears the view's registration on every way out, so no report reaches a view that is gone.
struct ViewRegistration {
    explicit ViewRegistration(ProgressView &view) { progressView = &view; }
    ~ViewRegistration() { progressView = nullptr; }
};

int run(int argc, char **argv) {
    Options options;
    int early = parseArguments(argc, argv, options);
    if (early >= 0)
        return early;
    Watchdog watchdog(options.timeoutSeconds);

    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(options.root.c_str(), resolved) || stat(resolved, &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kxim-host: the machine root %s is not a folder\n",
                     options.root.c_str());
        return kExitUsage;
    }
    options.root = resolved;
    if (options.installDir.empty())
        options.installDir = options.root + "/Applications/Orvek Demo";

    std::string requestText;
    bool haveRequest = !options.requestFile.empty();
    if (haveRequest) {
        std::string error;
        if (!readWholeFile(options.requestFile, requestText, error)) {
            std::fprintf(stderr, "kxim-host: cannot read the %s %s: %s\n",
                         options.action == "install" || options.action == "update"
                             ? "driver XML file"
                             : "request file",
                         options.requestFile.c_str(), error.c_str());
            return kExitUsage;
        }
    }

    // The module reads the root when it first needs it, so it must be in place before
    // the module is loaded.
    if (setenv("KXIM_ROOT", options.root.c_str(), 1) != 0) {
        std::fprintf(stderr, "kxim-host: cannot set KXIM_ROOT: %s\n", std::strerror(errno));
        return kExitUsage;
    }
    xmlInitParser();

    Module module;
    int loaded = loadModule(options.module, module);
    if (loaded >= 0)
        return loaded;

    ProgressView view(isatty(STDOUT_FILENO) == 1);
    ViewRegistration registration(view);

    NRIMProductInstallationInfo info;
    std::memset(&info, 0, sizeof info);
    info.progressCallback = hostProgress;
    info.requestData = haveRequest ? requestText.c_str() : nullptr;
    info.installDir = options.installDir.c_str();
    info.installLanguage = options.language.c_str();

    std::printf("Machine root: %s\n", options.root.c_str());
    std::fflush(stdout);
    int status = kExitSuccess;
    int code = 0;
    {
        Watchdog::Call call(watchdog, "nrim_startWorkflow");
        code = module.startWorkflow(&info);
    }
    const bool started = code == 0;
    if (!started) {
        reportFailure("nrim_startWorkflow", "", code);
        std::string library = options.root + kLibraryPlace;
        if (!fileExists(library))
            std::fprintf(stderr, "kxim-host: there is no product-install library at %s\n",
                         library.c_str());
        status = kExitFailed;
    }

    OperationEnd end;
    bool operationEnded = false;
    if (started && isInformationRequest(options.action)) {
        info.actionName = options.action.c_str();
        char *answer = nullptr;
        {
            Watchdog::Call call(watchdog, callName("nrim_GetInformation", options.action));
            code = module.getInformation(&info, &answer);
        }
        if (code != 0) {
            reportFailure("nrim_GetInformation", options.action, code);
            status = kExitFailed;
        }
        std::printf("%s: %s\n", options.action.c_str(),
                    answer ? printable(answer).c_str() : "(no answer)");
        // The module's "true"/"false" and the sample library's answers come from malloc.
        std::free(answer);
    } else if (started) {
        std::printf("Action: %s\n", options.action.c_str());
        std::fflush(stdout);
        info.actionName = options.action.c_str();
        {
            Watchdog::Call call(watchdog, callName("nrim_UserAction", options.action));
            code = module.userAction(&info);
        }
        if (code != 0) {
            reportFailure("nrim_UserAction", options.action, code);
            status = kExitFailed;
        }
        // A library may also end a refused operation with a report; take it when it came.
        operationEnded = view.ended(end);
        if (code == 0 && isProgressAction(options.action) && !operationEnded) {
            operationEnded = view.waitForEnd(watchdog.limit(), end);
            if (!operationEnded) {
                view.closeLine();
                std::fprintf(stderr,
                             "kxim-host: the operation did not end within %g seconds; "
                             "ending the workflow\n",
                             options.timeoutSeconds);
                status = kExitTimeout;
                watchdog.allowGrace(std::min(kEndGraceSeconds, options.timeoutSeconds));
            }
        }
        if (operationEnded && end.status != 0) {
            std::fprintf(stderr, "kxim-host: the operation ended with status %d\n", end.status);
            if (status == kExitSuccess)
                status = kExitFailed;
        }
    }

    // Asked whatever the action did, as an installer does before it offers updates.
    if (started && options.action != "isProductUpdateEnabled") {
        info.actionName = "isProductUpdateEnabled";
        info.requestData = nullptr;
        char *answer = nullptr;
        {
            Watchdog::Call call(watchdog, "nrim_GetInformation(\"isProductUpdateEnabled\")");
            code = module.getInformation(&info, &answer);
        }
        if (code != 0) {
            reportFailure("nrim_GetInformation", "isProductUpdateEnabled", code);
            if (status == kExitSuccess)
                status = kExitFailed;
        } else {
            std::printf("Updates enabled: %s\n", answer ? answer : "(no answer)");
        }
        std::free(answer);
    }

    {
        Watchdog::Call call(watchdog, "nrim_endWorkflow");
        module.endWorkflow();
    }
    progressView = nullptr;
    std::printf("Workflow ended.\n");
    printSummary(options.root, operationEnded ? &end : nullptr);
    std::fflush(stdout);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    // Nothing the host does may end it by an exception (no memory for a text, no thread).
    try {
        return run(argc, argv);
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "kxim-host: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "kxim-host: unexpected failure\n");
    }
    return kExitFailed;
}
