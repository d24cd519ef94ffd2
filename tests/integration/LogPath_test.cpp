// The log path across the three subsystems, end to end: the state at load, the utilities'
// hook following the session's log function, the rule that nothing reached under the logger
// lock calls a log function (and that the logging framework never does), the session's file
// target leaving the registry at the end, and a whole session staying inside the machine root.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DriverFixture.h"
#include "driver/ApplicationContext.h"
#include "driver/LoggerLockHolder.h"
#include "driver/VNLogger.h"
#include "logging/LogTargetDefault.h"
#include "logging/Logger.h"
#include "logging/LoggingCore.h"
#include "support/RecordingLogger.h"
#include "utils/NativeLibrary.h"
#include "utils/ZOLTUtils.h"

using drivertest::countOf;
using drivertest::DriverTest;

namespace {

char const* const kStart = "************************* START Orvek Setup *************************";

// What the module looked like before any code of the test program ran: the library's own
// initialisation is over by the time the program's begins.
struct LoadState {
    LogMessageFnPtr logFunction = nullptr;
    LogMessageFnPtr utilitiesFunction = nullptr;
    zolt::AbstractLogger* utilitiesLogger = nullptr;
    VNLogger* logger = nullptr;
    bool session = false;
    int defaultResult = -1;
    bool lockFree = false;
    std::string newLine;

    LoadState() {
        logFunction = kLogMessageFnPtr.load();
        utilitiesFunction = zoltUtilsLogMessageFnPtr.load();
        utilitiesLogger = zoltUtilsLogger.load();
        logger = globalLogger;
        session = ApplicationContext::GetExistingInstance() != nullptr;
        // The default log function takes loggerLock: usable at once, and given back.
        defaultResult = ApplicationContext::logMessage(50, "KXIM", "Load", "", "", "at load");
        lockFree = !LoggerLockHolder::heldByThisThread();
        newLine = kNewLine;
    }
};
LoadState const atLoad;

// A host log function that watches the lock and forwards every message to the default log
// function, so the whole default path runs behind it.
struct Spy {
    std::mutex mutex;
    int calls = 0;
    int callsUnderLock = 0;
    std::vector<std::string> texts;

    static Spy& instance() {
        static Spy spy;
        return spy;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex);
        calls = callsUnderLock = 0;
        texts.clear();
    }
    bool saw(const std::string& fragment) {
        std::lock_guard<std::mutex> hold(mutex);
        for (const std::string& text : texts)
            if (text.find(fragment) != std::string::npos)
                return true;
        return false;
    }
};

int spyLogFunction(int level, char const* module, char const* component, char const* context1,
                   char const* context2, char const* format, ...) {
    bool const underLock = LoggerLockHolder::heldByThisThread();
    char text[4096] = "";
    if (format) {
        va_list values;
        va_start(values, format);
        std::vsnprintf(text, sizeof text, format, values);
        va_end(values);
    }
    {
        Spy& spy = Spy::instance();
        std::lock_guard<std::mutex> hold(spy.mutex);
        ++spy.calls;
        if (underLock)
            ++spy.callsUnderLock;
        spy.texts.push_back(text);
    }
    return ApplicationContext::logMessage(level, module, component, context1, context2, "%s",
                                          text);
}

// Stat of a real (unmapped) path, so a test can tell whether a session wrote outside the root.
struct RealPathState {
    bool present = false;
    off_t size = 0;
    struct timespec modified {};
    explicit RealPathState(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            present = true;
            size = st.st_size;
            modified = st.st_mtim;
        }
    }
    bool operator==(const RealPathState& other) const {
        return present == other.present && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// A host progress callback that logs through the default log function, as a host may: it runs
// with no lock of the module held, so its message must be written, not dropped.
std::atomic<int> callbacksUnderLock{0};
std::atomic<int> callbackLogsWritten{0};
int loggingProgressCallback(NRIMProgressInfo* info) {
    if (LoggerLockHolder::heldByThisThread())
        ++callbacksUnderLock;
    if (ApplicationContext::logMessage(30, "Host", "Callback", "", "", "host callback kind %d",
                                       info->kind) == 0)
        ++callbackLogsWritten;
    return drivertest::ProgressRecorder::callback(info);
}

} // namespace

class LogPathTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        Spy::instance().clear();
        kximtest::recordedByLogFunction().clear();
    }
};

TEST(LoadStateTest, GlobalsStartAsTheDefaultPathWithoutASession) {
    EXPECT_EQ(atLoad.logFunction, &ApplicationContext::logMessage);
    EXPECT_EQ(atLoad.utilitiesFunction, nullptr);
    EXPECT_EQ(atLoad.utilitiesLogger, nullptr);
    EXPECT_EQ(atLoad.logger, nullptr);
    EXPECT_FALSE(atLoad.session);
    EXPECT_EQ(atLoad.defaultResult, 1);
    EXPECT_TRUE(atLoad.lockFree);
    EXPECT_EQ(atLoad.newLine, "\n");
}

// The utilities report through whatever the session installed, fall silent when it ends, and
// pick up the default function again with the next session.
TEST_F(LogPathTest, UtilitiesFollowTheSessionsLogFunction) {
    std::string const missing = mapped("/nowhere/libMissing.dylib");
    auto loadMissing = [&] {
        ZOLTUtils::NativeLibrary library;
        EXPECT_FALSE(library.loadLibraryWithPath(missing));
    };
    std::string const warning = "Unable to load library at path: " + missing + ". Error: ";

    // Installed before the first workflow: reaches the utilities at once, and the session's
    // logger installs the same function again as its last step.
    ASSERT_EQ(kximSetLoggerFnPtr(&kximtest::recordingLogFunction), 0);
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), &kximtest::recordingLogFunction);
    start();
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), &kximtest::recordingLogFunction);
    EXPECT_EQ(zoltUtilsLogger.load(), nullptr);
    loadMissing();
    auto warnings = kximtest::recordedByLogFunction().atLevel(40);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].extra1, "ZOLTUtils");
    EXPECT_EQ(warnings[0].extra2, "NativeLibrary");
    EXPECT_EQ(warnings[0].text.rfind(warning, 0), 0u);
    EXPECT_EQ(installLog().find(warning), std::string::npos);

    // The end silences the utilities and puts the driver back on the default function without
    // handing that to the utilities.
    nrim_endWorkflow();
    EXPECT_EQ(kLogMessageFnPtr.load(), &ApplicationContext::logMessage);
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), nullptr);
    kximtest::recordedByLogFunction().clear();
    std::string const logBefore = installLog();
    loadMissing();
    EXPECT_TRUE(kximtest::recordedByLogFunction().texts().empty());
    EXPECT_EQ(installLog(), logBefore);

    // The next session installs the default function: the warning lands in the log and in the
    // summary, and the host's function hears nothing.
    start();
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), &ApplicationContext::logMessage);
    loadMissing();
    EXPECT_TRUE(kximtest::recordedByLogFunction().texts().empty());
    std::string log = installLog();
    size_t const at = log.find(warning);
    ASSERT_NE(at, std::string::npos);
    size_t const from = log.rfind('\n', at) + 1;
    std::string const line = log.substr(from, log.find('\n', at) - from);
    // The line carries the utilities' module and component where the default function puts
    // them: module as sub-domain and second extra text, component as component.
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        size_t const bar = line.find(" | ", start);
        fields.push_back(line.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 3;
    }
    ASSERT_EQ(fields.size(), 11u) << line;
    EXPECT_EQ(fields[1], "[WARN]");
    EXPECT_EQ(fields[2], std::to_string(::getpid()));
    EXPECT_EQ(fields[3], "VUDerov");
    EXPECT_EQ(fields[4], "ZOLTUtils");
    EXPECT_EQ(fields[5], "NativeLibrary");
    EXPECT_EQ(fields[6], "");
    EXPECT_EQ(fields[7], "ZOLTUtils");
    EXPECT_EQ(fields[9], std::to_string(::geteuid()));
    EXPECT_EQ(ApplicationContext::GetExistingInstance()->getLogger()->getWarnCount(), 1);
    nrim_endWorkflow();
    EXPECT_NE(installLog().find("\nWARN: " + warning), std::string::npos);
}

// A host function installed in the middle of a session takes over the driver and the
// utilities at once; what was collected before still reaches the log in the summary block.
TEST_F(LogPathTest, HostFunctionInstalledMidSessionKeepsWhatWasCollected) {
    start();
    ApplicationContext::logMessage(50, "KXPIM", "Test", "", "", "error before the switch");
    ASSERT_EQ(kximSetLoggerFnPtr(&kximtest::recordingLogFunction), 0);
    ZOLTUtils::NativeLibrary library;
    EXPECT_FALSE(library.loadLibraryWithPath(mapped("/nowhere/libMissing.dylib")));
    EXPECT_TRUE(kximtest::recordedByLogFunction().contains("Unable to load library at path: "));
    nrim_endWorkflow();
    std::string const log = installLog();
    EXPECT_EQ(log.find("WARN: Unable to load library"), std::string::npos);
    EXPECT_NE(log.find(" - 0 fatal error(s), 1 error(s), 0 warnings(s) \n\nERROR: error before "
                       "the switch\n"),
              std::string::npos);
}

// A whole session behind a host function that forwards to the default one: the library logs
// and reports from its own threads, an operation ends (summaries under the lock), the host's
// progress callback logs too, the log file is big enough to be segmented when the target is
// registered. Every message reached the default function with the lock free, and each made it
// into the log.
TEST_F(LogPathTest, ConcurrencyNothingUnderTheLoggerLockCallsALogFunction) {
    // A full-size log from an earlier day: the target segments it when it is registered.
    kximtest::makeFolders(mapped("/Library/Logs/Orvek/Installers"));
    {
        std::FILE* file = std::fopen(logPath().c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("an old line\n", file);
        std::fclose(file);
        ASSERT_EQ(::truncate(logPath().c_str(), 16 * 1024 * 1024), 0);
    }
    // The suite bundle whose version the header block reads.
    kximtest::writeFile(
        mapped("/Applications/Utilities/Orvek Corvane/QXD/Corvane.app/Contents/Info.plist"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleShortVersionString</key><string>9.8.7</string></dict></plist>\n");

    scriptedpim::LogLine line = scriptedpim::logLine(40, "library thread says %s", "hello");
    scriptedpim::Report progress;
    progress.progressType = kxpimProgressTypeProgress;
    progress.message = std::string("half way");
    scriptedpim::Report end;
    end.progressType = kxpimProgressTypeOperationEnd;
    end.errorCode = 0;
    end.message = std::string("done");
    script([&](scriptedpim::Script& s) {
        s.logs["kxpimInstallProduct"] = {line};
        s.reports["kxpimInstallProduct"] = {progress, end};
        s.delivery = scriptedpim::Delivery::Threads;
        s.threads = 4;
    });

    ASSERT_EQ(kximSetLoggerFnPtr(&spyLogFunction), 0);
    callbacksUnderLock = 0;
    callbackLogsWritten = 0;
    NRIMProductInstallationInfo install = request("install", "<DriverInfo/>");
    install.progressCallback = &loggingProgressCallback;
    ASSERT_EQ(nrim_startWorkflow(&install), 0);
    EXPECT_EQ(pim().logFunction, &spyLogFunction);
    EXPECT_EQ(nrim_UserAction(&install), 0);
    ZOLTUtils::NativeLibrary library;
    EXPECT_FALSE(library.loadLibraryWithPath(mapped("/nowhere/libMissing.dylib")));
    nrim_endWorkflow();

    Spy& spy = Spy::instance();
    {
        std::lock_guard<std::mutex> hold(spy.mutex);
        EXPECT_GT(spy.calls, 0);
        EXPECT_EQ(spy.callsUnderLock, 0);
    }
    EXPECT_TRUE(spy.saw(kStart));
    EXPECT_EQ(received().size(), 8u);
    EXPECT_EQ(callbacksUnderLock.load(), 0);
    EXPECT_EQ(callbackLogsWritten.load(), 8);
    EXPECT_TRUE(spy.saw("library thread says hello"));
    EXPECT_TRUE(spy.saw("Unable to load library at path: "));
    std::string const log = installLog();
    // Four lines, and entries in every summary block written after them.
    EXPECT_GE(countOf(log, "library thread says hello"), 4u + 4u);
    EXPECT_NE(log.find(kStart), std::string::npos);
    EXPECT_EQ(countOf(log, "host callback kind "), 8u);
    EXPECT_NE(log.find(" - 0 fatal error(s), 0 error(s), 5 warnings(s) "), std::string::npos);
    EXPECT_NE(log.find("9.8.7"), std::string::npos);
    EXPECT_EQ(log.find("an old line"), std::string::npos);
}

// The logging framework is the end of the path: opening, segmenting, writing and closing a
// file target never reaches the utilities' log hooks, whatever they hold.
TEST_F(LogPathTest, LoggingFrameworkNeverCallsTheLogFunction) {
    kximtest::RecordingLogger hookObject;
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&spyLogFunction), &hookObject);
    std::string const folder = mapped("/Library/Logs/Orvek/Elsewhere");
    kximtest::makeFolders(folder);
    std::string const path = folder + "/Other.log";
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        ASSERT_EQ(::truncate(path.c_str(), 16 * 1024 * 1024), 0);
    }
    kximtest::writeFile(
        mapped("/Applications/Utilities/Orvek Corvane/QXD/Corvane.app/Contents/Info.plist"),
        "not a property list");
    kximtest::writeFile(folder + "/vru.trace", "keeplogs");

    auto* target = new zolt::LogTargetDefault("Elsewhere");
    target->setLogFile("Other.log", folder.c_str());
    ASSERT_TRUE(zolt::LoggingCore::getInstance()->registerTarget(target));
    {
        zolt::Logger channel("Elsewhere", "1", "Elsewhere", "Sub", "Component");
        channel.warn("x", "a warning with %s", "a value");
        channel.logit(zolt::ERROR, "x", "y", "literal %d", nullptr);
        channel.error("x", "an error");
    }
    EXPECT_TRUE(zolt::LoggingCore::getInstance()->unregisterTarget(target));
    delete target;
    ZOLTUtils::SetLogger(nullptr, nullptr);

    EXPECT_EQ(Spy::instance().calls, 0);
    EXPECT_TRUE(hookObject.messages().empty());
    std::string const text = kximtest::readFile(path);
    EXPECT_NE(text.find("a warning with a value"), std::string::npos);
    EXPECT_NE(text.find("an error"), std::string::npos);
}

// The session's file target is filed for the session's life only: after the end, messages on
// its channel go nowhere (no stale target is reached), and the next session files a new one.
TEST_F(LogPathTest, SessionTargetLeavesTheRegistryAtTheEnd) {
    start();
    VNLogger* logger = ApplicationContext::GetExistingInstance()->getLogger();
    ASSERT_NE(logger, nullptr);
    ASSERT_NE(logger->getFileTarget(), nullptr);
    nrim_endWorkflow();
    EXPECT_EQ(globalLogger, nullptr);

    std::string const before = installLog();
    {
        zolt::Logger channel("VUDerov", "1", "VUDerov", "VUDerov", "Late");
        channel.error("x", "after the end");
    }
    EXPECT_EQ(ApplicationContext::logMessage(50, "KXPIM", "Late", "", "", "after the end"), 1);
    EXPECT_EQ(installLog(), before);

    start();
    ApplicationContext::logMessage(30, "KXPIM", "Next", "", "", "second session line");
    nrim_endWorkflow();
    std::string const log = installLog();
    EXPECT_EQ(log.find("after the end"), std::string::npos);
    EXPECT_NE(log.find("second session line"), std::string::npos);
    EXPECT_EQ(countOf(log, kStart), 2u);
}

// Every Mac folder a session uses is mapped into the machine root; the real ones are left as
// they were.
TEST_F(LogPathTest, WholeSessionStaysInsideTheMachineRoot) {
    char const* const realPaths[] = {
        "/Library/Logs/Orvek/Installers/Install.log",
        "/Library/Logs/Orvek/Installers",
        "/Users/Shared/Orvek/Installer/Summary.htm",
        "/Users/Shared/Orvek/Installer",
        "/Library/Application Support/Orvek/Orvek Shared Base/RAZir/KXPIM.dylib",
    };
    std::vector<RealPathState> before;
    for (char const* path : realPaths)
        before.emplace_back(path);

    scriptedpim::Report end;
    end.progressType = kxpimProgressTypeFinalEnd;
    end.errorCode = 101;
    end.message = std::string("failed");
    script([&](scriptedpim::Script& s) { s.reports["kxpimUnInstallProduct"] = {end}; });
    start();
    NRIMProductInstallationInfo uninstall = request("uninstall", "x");
    EXPECT_EQ(nrim_UserAction(&uninstall), 0);
    nrim_endWorkflow();

    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(RealPathState(realPaths[i]) == before[i]) << realPaths[i];
    EXPECT_TRUE(kximtest::exists(logPath()));
    EXPECT_TRUE(kximtest::exists(summaryPath()));
    auto records = received();
    ASSERT_FALSE(records.empty());
    ASSERT_TRUE(records.back().summaryPath.has_value());
    EXPECT_EQ(*records.back().summaryPath, summaryPath());
    EXPECT_EQ(summaryFile().rfind("<PRE>Exit Code: 1\n", 0), 0u);
    // The end of the session prints the same exit code into the log once more.
    std::string const log = installLog();
    EXPECT_EQ(countOf(log, "Exit Code: 1\n"), 2u);
}

// Two processes, each with its own session, write into the one "Install.log": the file
// target's inter-process lock keeps every line whole.
TEST_F(LogPathTest, SessionsOfTwoProcessesShareTheLogLineByLine) {
    constexpr int kLines = 2000;
    std::string const filler(700, 'x');
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Both sessions open the file first; then both write at once.
    auto writeLines = [&](char const* writer, bool isChild) {
        EXPECT_EQ(nrim_UserAction(nullptr), 1); // makes the session
        char go = 0;
        if (isChild)
            EXPECT_EQ(::read(ready[0], &go, 1), 1);
        else
            EXPECT_EQ(::write(ready[1], "g", 1), 1);
        for (int i = 0; i < kLines; ++i)
            ApplicationContext::logMessage(30, "KXPIM", "Writer", "", "", "writer %s %d %s end",
                                           writer, i, filler.c_str());
        nrim_endWorkflow();
    };
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        writeLines("child", true);
        std::_Exit(::testing::Test::HasFailure() ? 3 : 0);
    }
    writeLines("parent", false);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    std::istringstream lines(installLog());
    std::string line;
    int parent = 0, fromChild = 0, broken = 0, turns = 0;
    char last = 0;
    while (std::getline(lines, line)) {
        if (line.find("writer ") == std::string::npos)
            continue;
        bool const whole = line.size() > filler.size() + 4 &&
                           line.compare(line.size() - filler.size() - 4, filler.size() + 4,
                                        filler + " end") == 0 &&
                           countOf(line, "writer ") == 1 && countOf(line, " | ") == 10;
        char const who = line.find("writer parent ") != std::string::npos ? 'p' : 'c';
        if (!whole) {
            ++broken;
            continue;
        }
        (who == 'p' ? parent : fromChild) += 1;
        if (last && who != last)
            ++turns;
        last = who;
    }
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(parent, kLines);
    EXPECT_EQ(fromChild, kLines);
    RecordProperty("turns", turns); // how often the writers took turns in the file
}

// Whichever export comes first makes the session, even when it refuses the call: the log is
// opened and the banners are in it before the refusal is answered.
TEST_F(LogPathTest, EveryRefusedFirstCallMakesTheSession) {
    static char* answer = nullptr;
    NRIMProductInstallationInfo noCallback = request();
    noCallback.progressCallback = nullptr;
    NRIMProductInstallationInfo noName = request(nullptr);
    NRIMProductInstallationInfo install = request("install");
    NRIMProductInstallationInfo updates = request("getAvailableUpdates");
    struct Case {
        char const* name;
        std::function<int()> call;
    } const cases[] = {
        {"start, null record", [] { return nrim_startWorkflow(nullptr); }},
        {"start with mode, null callback",
         [&] { return nrim_startWorkflowWithMode(&noCallback, kxpimUserModeDefault); }},
        {"action, null name", [&] { return nrim_UserAction(&noName); }},
        {"action, library not loaded", [&] { return nrim_UserAction(&install); }},
        {"request, null answer", [&] { return nrim_GetInformation(&updates, nullptr); }},
        {"request, library not loaded", [&] { return nrim_GetInformation(&updates, &answer); }},
    };
    for (Case const& c : cases) {
        ASSERT_EQ(ApplicationContext::GetExistingInstance(), nullptr) << c.name;
        ::unlink(logPath().c_str());
        EXPECT_EQ(c.call(), 1) << c.name;
        ApplicationContext* context = ApplicationContext::GetExistingInstance();
        ASSERT_NE(context, nullptr) << c.name;
        EXPECT_EQ(globalLogger, context->getLogger()) << c.name;
        EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), &ApplicationContext::logMessage) << c.name;
        std::string const log = installLog();
        EXPECT_EQ(countOf(log, kStart), 1u) << c.name;
        EXPECT_NE(log.find("Orvek Setup Version: 6.4.0.361"), std::string::npos) << c.name;
        nrim_endWorkflow();
    }
    EXPECT_EQ(answer, nullptr);
    EXPECT_TRUE(pim().callsCopy().empty());
}

// The level marker files of the logged-in user's Library/Logs folder (there is no console
// user) decide at the start of a session which of the library's verbose messages reach
// "Install.log"; none of them is ever collected for the summary.
TEST_F(LogPathTest, LevelMarkersDecideWhatTheSessionLogShows) {
    struct passwd* user = ::getpwuid(::geteuid());
    ASSERT_NE(user, nullptr);
    std::string const markers = mapped("/Users/" + std::string(user->pw_name) + "/Library/Logs");
    struct Case {
        char const* marker; // null: none
        bool traceShown;
        bool debugShown;
    } const cases[] = {
        {nullptr, false, false},        {"vru.debug", false, true},
        {"vru.trace", true, true},      {"ZOLT.debug", false, true},
        {"ZOLT.trace", true, true},     {"Install.debug", false, false},
        {"Install.trace", false, false},
    };
    int round = 0;
    for (Case const& c : cases) {
        kximtest::removeTree(markers);
        kximtest::makeFolders(markers);
        if (c.marker)
            kximtest::writeFile(markers + "/" + c.marker, "");
        std::string const tag = "round " + std::to_string(++round);
        scriptedpim::LogLine trace, debug;
        trace.level = 10;
        trace.value = tag + " trace";
        debug.level = 20;
        debug.value = tag + " debug";
        script([&](scriptedpim::Script& s) { s.logs["kxpimCreateSession"] = {trace, debug}; });
        start();
        nrim_endWorkflow();
        std::string const log = installLog();
        char const* name = c.marker ? c.marker : "no marker";
        std::string const block = log.substr(log.rfind("Exit Code: "));
        EXPECT_NE(block.find(" - 0 fatal error(s), 0 error(s), 0 warnings(s) \n\n---"),
                  std::string::npos)
            << name;
        EXPECT_EQ(log.find(tag + " trace") != std::string::npos, c.traceShown) << name;
        EXPECT_EQ(log.find(tag + " debug") != std::string::npos, c.debugShown) << name;
    }
}
