// kxim-host: a small host installer application for trying the module by hand. It loads
// libKXIM.so with dlopen, as the maker's installer does, and drives one install session
// through the six exported functions: start a workflow, send one action with its request
// text, show the progress reports (a live bar on a terminal, one line per report otherwise),
// wait for the report that ends the operation, ask "isProductUpdateEnabled", end the
// workflow, and print where "Install.log" and "Summary.htm" are and what the summary says.
//
// Exit status: 0 when every call and the operation succeeded; 1 when an export returned a
// nonzero code or the operation ended with a nonzero status; 2 for bad usage or a request
// file that cannot be read; 3 when the module cannot be loaded or lacks an export; 4 when
// the operation did not end within the timeout.
#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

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

// Appended directly to the machine root, so it must keep its leading slash. The host only names
// this path in the usage text and checks it after a failed start; it doesn't load the library
// itself.
const char *const kLibraryPlace =
    "/Library/Application Support/Orvek/Orvek Shared Base/RAZir/KXPIM.dylib";
const char *const kLogPlace = "/Library/Logs/Orvek/Installers/Install.log";

// The text holds two %s places, filled in order by the library path and the default module name.
// An option added to the text with its own %s must keep the argument list in step.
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
        "  --timeout SECONDS  how long to wait for the end of the operation (default: 60)\n"
        "  --help             show this text\n"
        "\n"
        "Exit status: 0 success; 1 a call or the operation failed (its code is printed);\n"
        "2 bad usage or unreadable request file; 3 module not loadable; 4 timeout.\n",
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

// Returns false with a reason in error, leaving out untouched. An empty file is a success with
// empty text: inserting an empty buffer sets the fail state of the string stream, but that state
// isn't consulted.
bool readWholeFile(const std::string &path, std::string &out, std::string &error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // Opening a folder as a stream can succeed on Linux and fail only on reading, which would look
    // like an empty file here, so folders are turned away first.
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

// Library texts are shown on the user's terminal: control characters (escape sequences
// included) become blanks so a message cannot drive the terminal.
std::string printable(const std::string &text) {
    std::string out = text;
    // The cast matters where char is signed: bytes of a UTF-8 character are 0x80 or above, would
    // compare as negative numbers, and would all be blanked. Newlines are blanked as well, so
    // multi-line text has to be split before it comes here.
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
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

    // Blocks until an end report has been stored or the time is up. The predicate is checked
    // before sleeping, so an end that came earlier returns at once, and a spurious wakeup doesn't
    // count as the end. On timeout the caller's end is left unchanged.
    bool waitForEnd(double seconds, OperationEnd &end) {
        std::unique_lock<std::mutex> hold(mutex_);
        bool reached = endReached_.wait_for(hold, std::chrono::duration<double>(seconds),
                                            [this] { return ended_; });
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
        // After an end report the bar's line is already closed, so a newline is added only for a
        // bar still standing open.
        if (terminal_ && barShown_ && !ended_)
            std::printf("\n");
        barShown_ = false;
    }

private:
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

// The host's progress callback: the record and its texts live only during this call.
int hostProgress(NRIMProgressInfo *record) {
    ProgressView *view = progressView.load();
    if (record && view)
        view->show(record);
    return 0;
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

} // namespace

int main(int argc, char **argv) {
    Options options;
    int early = parseArguments(argc, argv, options);
    // Zero has to end the program as well: it is what "--help" returns.
    if (early >= 0)
        return early;

    char resolved[PATH_MAX];
    struct stat st;
    // realpath makes the root absolute and resolves links, so the paths built from it don't depend
    // on the current folder. It needs a buffer of at least PATH_MAX bytes.
    if (!realpath(options.root.c_str(), resolved) || stat(resolved, &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kxim-host: the machine root %s is not a folder\n",
                     options.root.c_str());
        return kExitUsage;
    }
    options.root = resolved;
    // Only the default lies under the machine root; a folder given with --install-dir is passed on
    // as typed.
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
    // Progress XML is parsed on the library's threads, and libxml2 wants its global setup done
    // once in the main thread before others use it.
    xmlInitParser();

    Module module;
    int loaded = loadModule(options.module, module);
    if (loaded >= 0)
        return loaded;

    ProgressView view(isatty(STDOUT_FILENO) == 1);
    // Set before the workflow starts, because hostProgress drops reports while the pointer is
    // null.
    progressView = &view;

    NRIMProductInstallationInfo info;
    // Fields the host doesn't fill in are then zero or null rather than leftover stack contents.
    std::memset(&info, 0, sizeof info);
    info.progressCallback = hostProgress;
    // info borrows these character pointers; requestText and options must stay alive and unchanged
    // until the last call that takes info. An empty request file still gives a non-null, empty
    // text.
    info.requestData = haveRequest ? requestText.c_str() : nullptr;
    info.installDir = options.installDir.c_str();
    info.installLanguage = options.language.c_str();

    std::printf("Machine root: %s\n", options.root.c_str());
    int status = kExitSuccess;
    int code = module.startWorkflow(&info);
    const bool started = code == 0;
    // A failed start doesn't return early: the action and the question about updates are skipped,
    // but the workflow is still ended and the log path printed. The library check only adds a
    // likely reason to the message.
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
        // answer starts as null, so a call that fails without setting it prints "(no answer)" and
        // the free below does nothing.
        code = module.getInformation(&info, &answer);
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
        // Flushed so that this line comes out ahead of error messages on stderr when stdout goes
        // to a file or pipe.
        std::fflush(stdout);
        info.actionName = options.action.c_str();
        code = module.userAction(&info);
        if (code != 0) {
            reportFailure("nrim_UserAction", options.action, code);
            status = kExitFailed;
        }
        // A library may also end a refused operation with a report; take it when it came.
        operationEnded = view.ended(end);
        // Waits only when the call was accepted, the action is one that reports its end, and that
        // end hasn't come yet. After a refused call there may be no report at all, and waiting
        // would just use up the timeout.
        if (code == 0 && isProgressAction(options.action) && !operationEnded) {
            operationEnded = view.waitForEnd(options.timeoutSeconds, end);
            if (!operationEnded) {
                view.closeLine();
                std::fprintf(stderr,
                             "kxim-host: the operation did not end within %g seconds; "
                             "ending the workflow\n",
                             options.timeoutSeconds);
                status = kExitTimeout;
            }
        }
        if (operationEnded && end.status != 0) {
            std::fprintf(stderr, "kxim-host: the operation ended with status %d\n", end.status);
            // A status set earlier is kept, so a later problem never hides the first one.
            if (status == kExitSuccess)
                status = kExitFailed;
        }
    }

    // Asked whatever the action did, as an installer does before it offers updates.
    if (started && options.action != "isProductUpdateEnabled") {
        info.actionName = "isProductUpdateEnabled";
        // info is reused from the action, so its request text is taken out to keep it from going
        // along with this question.
        info.requestData = nullptr;
        char *answer = nullptr;
        code = module.getInformation(&info, &answer);
        if (code != 0) {
            reportFailure("nrim_GetInformation", "isProductUpdateEnabled", code);
            // Leaves an earlier status alone, so a timeout still exits with 4 even if this
            // question fails too.
            if (status == kExitSuccess)
                status = kExitFailed;
        } else {
            std::printf("Updates enabled: %s\n", answer ? answer : "(no answer)");
        }
        std::free(answer);
    }

    module.endWorkflow();
    // Cleared only after the workflow has ended, so reports sent while it is ending are still
    // shown. view is a local of main, and the global pointer must not outlast it.
    progressView = nullptr;
    std::printf("Workflow ended.\n");
    // Without an end report end holds only its defaults, and its status of 0 would look like
    // success, so null is passed instead.
    printSummary(options.root, operationEnded ? &end : nullptr);
    std::fflush(stdout);
    return status;
}
