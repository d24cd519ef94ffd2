// The exported interface and the session: what each export returns in every case, when the
// session is made and ended, the exit code and the default log function.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "DriverFixture.h"
#include "driver/ApplicationContext.h"
#include "driver/VNLogger.h"
#include "logging/LogTargetDefault.h"
#include "logging/LoggingCore.h"
#include "support/RecordingLogger.h"
#include "utils/ZOLTUtils.h"

using drivertest::countOf;
using drivertest::DriverTest;

namespace {

// Looked for inside the log and also compared as a whole with the first text the host's function
// receives, so it has to match character for character. The second space on each side of END in
// the other banner makes up for its two missing letters, which keeps both banners equally wide.
char const* const kStart = "************************* START Orvek Setup *************************";
char const* const kEnd = "*************************  END Orvek Setup  *************************";

// A session lost with its process keeps its user count on the log file's semaphore set, as
// the lock's protocol has it. The set is removed, so that no later test whose file reuses
// the inode finds it.
void removeLostSemaphoreSet(const std::string& logFile) {
    int set = ::semget(::ftok(logFile.c_str(), 11), 0, 0);
    if (set != -1)
        ::semctl(set, 0, IPC_RMID);
}

// Reads the exit code without making a session, which GetInstance() would do. -1000 stands for "no
// session"; no test here sets or expects that code, so a missing session fails a comparison
// instead of passing as 0.
int exitCode() {
    ApplicationContext* context = ApplicationContext::GetExistingInstance();
    return context ? context->getExitCode() : -1000;
}

// A second target on the session's channel that logs through the default log function from
// inside its write, as a careless component under the logger lock would.
class LoggingTarget : public zolt::LogTargetDefault {
public:
    // The channel name has to be the session's own, or the messages logged during the test would
    // not be handed to this target.
    LoggingTarget() : zolt::LogTargetDefault("VUDerov") {}
    void WriteStream(char const* line) override {
        // The line goes to this target's own file first; the nested call then runs while the outer
        // write is still in progress.
        zolt::LogTargetDefault::WriteStream(line);
        // The result is kept for the test to check once the outer call has returned. Level 50 is a
        // collected level, so a nested message that got through would also show in the error
        // count.
        results.push_back(
            ApplicationContext::logMessage(50, "KXIM", "Nested", "", "", "nested message"));
    }
    // One entry for each line written to this target: 0 would mean that the nested message was
    // logged, 1 that it was dropped.
    std::vector<int> results;
};

} // namespace

// Adds nothing to the fixture and, unlike SummaryTest, starts no workflow in its set-up. Each test
// can therefore arrange the library, the host's log function or the exit code before the first
// start.
class SessionTest : public DriverTest {};

// A call refused for its null record still makes the session, and making it writes the banner and
// then the version. The two searches before the order check matter: with a text missing, find()
// gives npos and the comparison alone could mislead.
TEST_F(SessionTest, RefusedUserActionStillCreatesTheSessionWithItsBanners) {
    EXPECT_EQ(nrim_UserAction(nullptr), 1);
    ASSERT_NE(ApplicationContext::GetExistingInstance(), nullptr);
    std::string log = installLog();
    EXPECT_NE(log.find(kStart), std::string::npos);
    EXPECT_NE(log.find("Orvek Setup Version: 6.4.0.361"), std::string::npos);
    EXPECT_LT(log.find(kStart), log.find("Orvek Setup Version: 6.4.0.361"));
}

// Every refusal of the failure table answers 1 and leaves a session behind.
TEST_F(SessionTest, RefusedCallsAnswerOne) {
    // One refused call with the name that is printed when it fails. The calls are stored as
    // functions so that they run one by one in the loop, with checks after each.
    struct Case {
        const char* name;
        std::function<int()> call;
    };
    // Static, so that the lambda without a capture can take its address too. It starts as null and
    // has to be null after all the cases, which shows that a refused request leaves the host's
    // pointer alone.
    static char* answer = nullptr;
    NRIMProductInstallationInfo noCallback = request();
    noCallback.progressCallback = nullptr;
    NRIMProductInstallationInfo noAction = request(nullptr);
    // This record and the next are complete; they are refused because no start has loaded the
    // library. That holds for the whole table, since the start calls in it are refused before they
    // load anything.
    NRIMProductInstallationInfo install = request("install");
    NRIMProductInstallationInfo updates = request("getAvailableUpdates");
    std::vector<Case> cases = {
        {"start, null record", [] { return nrim_startWorkflow(nullptr); }},
        {"start with mode, null record",
         [] { return nrim_startWorkflowWithMode(nullptr, kxpimUserModeCallbackOnly); }},
        {"start, null callback", [&] { return nrim_startWorkflow(&noCallback); }},
        {"action, null record", [] { return nrim_UserAction(nullptr); }},
        {"action, null name", [&] { return nrim_UserAction(&noAction); }},
        {"action, library not loaded", [&] { return nrim_UserAction(&install); }},
        {"request, null record", [] { return nrim_GetInformation(nullptr, &answer); }},
        {"request, null name", [&] { return nrim_GetInformation(&noAction, &answer); }},
        {"request, null answer", [&] { return nrim_GetInformation(&updates, nullptr); }},
        {"request, library not loaded", [&] { return nrim_GetInformation(&updates, &answer); }},
    };
    // All cases share one session, made by the first call. The exit code is checked after each, so
    // a refusal that set it to 1 would be caught at the case that did it.
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_NE(ApplicationContext::GetExistingInstance(), nullptr) << c.name;
        EXPECT_EQ(exitCode(), 0) << c.name;
    }
    EXPECT_EQ(answer, nullptr);
    // Nothing was recorded by the scripted library, so the refusals came from the driver and not
    // from the library's own answers.
    EXPECT_TRUE(pim().callsCopy().empty());
    EXPECT_FALSE(ApplicationContext::GetExistingInstance()->getDriver().isLibraryLoaded());
}

// The counterpart of the "null answer" row in the table above. There the library is not loaded,
// which would be reason enough to refuse; here start() has loaded it, so the null pointer is what
// causes the 1.
TEST_F(SessionTest, NullAnswerPointerNeverReachesTheLibrary) {
    start();
    NRIMProductInstallationInfo info = request("getAvailableUpdates");
    EXPECT_EQ(nrim_GetInformation(&info, nullptr), 1);
    EXPECT_TRUE(calls("kxpimGetAvailableUpdateInfo").empty());
}

TEST_F(SessionTest, MissingLibraryIsRefusedAndLoadedByALaterStart) {
    // The library is closed and its file removed before the start, so that the driver finds
    // nothing to load at libraryPath().
    closeLibrary();
    ASSERT_EQ(::unlink(libraryPath().c_str()), 0);
    NRIMProductInstallationInfo info = request();
    EXPECT_EQ(nrim_startWorkflow(&info), 1);
    EXPECT_FALSE(ApplicationContext::GetExistingInstance()->getDriver().isLibraryLoaded());

    // The session made by the failed start is still there and the same record is used again. A
    // failed load is thus not remembered: the next start tries the path afresh.
    installLibrary(SCRIPTED_PIM_FULL);
    EXPECT_EQ(nrim_startWorkflow(&info), 0);
    // A single creation for two starts: the first one stopped before it reached the library.
    EXPECT_EQ(calls("kxpimCreateSession").size(), 1u);
    nrim_endWorkflow();
    // The utilities' warning went through the default log function, so it is in the log and
    // counted in the summary.
    std::string log = installLog();
    // The log has to be read after nrim_endWorkflow(), because the second search below looks for
    // the summary's form of an entry, a line break followed by "WARN: ", and ending the session is
    // what writes the summary.
    EXPECT_NE(log.find("Unable to load library at path: " + libraryPath()), std::string::npos);
    EXPECT_NE(log.find("\nWARN: Unable to load library at path: "), std::string::npos);
}

// Loading and binding are separate steps: the file loads, one function is not found, and the start
// answers 1 without creating a library session. So isLibraryLoaded() alone does not tell that a
// start has succeeded.
TEST_F(SessionTest, LibraryLackingAFunctionIsRefusedButStaysLoaded) {
    installLibrary(SCRIPTED_PIM_NOLAUNCH);
    NRIMProductInstallationInfo info = request();
    EXPECT_EQ(nrim_startWorkflow(&info), 1);
    EXPECT_TRUE(ApplicationContext::GetExistingInstance()->getDriver().isLibraryLoaded());
    EXPECT_TRUE(calls("kxpimCreateSession").empty());
    // The binding failure itself is not logged.
    EXPECT_EQ(installLog().find("kxpimLaunchProduct"), std::string::npos);
}

// One start hands the same log function to two receivers, the library and the utilities, and keeps
// the session handle the library gave out. The recorded handle is compared with the driver's, so a
// driver that stored something else would fail here.
TEST_F(SessionTest, StartCreatesALibrarySessionWithTheModulesLogFunction) {
    start();
    auto created = calls("kxpimCreateSession");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].code, kxpimUserModeDefault);
    EXPECT_EQ(pim().logFunction, &ApplicationContext::logMessage);
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), &ApplicationContext::logMessage);
    EXPECT_EQ(ApplicationContext::GetExistingInstance()->getDriver().getSession(),
              created[0].session);
}

TEST_F(SessionTest, HostModeIsPassedOn) {
    // The mode travels as a plain number: 7 goes in and the library has to record 7, not the
    // default mode.
    start(static_cast<kxpimUserMode>(7));
    auto created = calls("kxpimCreateSession");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].code, 7);
}

TEST_F(SessionTest, ModeMinusOneKeepsTheCallbackOnly) {
    // GetInstance() makes the session ahead of the start. The code is set to 9 because a fresh
    // session has 0, and a start that reset the code would otherwise go unnoticed.
    ApplicationContext::GetInstance()->setExitCode(9);
    NRIMProductInstallationInfo info = request();
    // This mode answers 0 although no library session is made: the host's callback is stored, the
    // session handle stays null and the exit code is left as it was.
    EXPECT_EQ(nrim_startWorkflowWithMode(&info, kxpimUserModeCallbackOnly), 0);
    PIMDriverInterface& driver = ApplicationContext::GetExistingInstance()->getDriver();
    EXPECT_EQ(driver.getHostProgressCallback(), &drivertest::ProgressRecorder::callback);
    EXPECT_EQ(driver.getSession(), nullptr);
    EXPECT_TRUE(calls("kxpimCreateSession").empty());
    EXPECT_EQ(exitCode(), 9);
}

// The replaced library session is ended before the next one is made, its result ignored as
// at the end of the workflow; a start with mode -1 keeps the session it finds.
TEST_F(SessionTest, SecondStartEndsTheReplacedSessionBeforeCreatingTheNext) {
    script([](scriptedpim::Script& s) { s.statuses["kxpimTerminateSession"] = 44; });
    start();
    void* first = ApplicationContext::GetExistingInstance()->getDriver().getSession();
    start(kxpimUserModeCallbackOnly);
    EXPECT_EQ(ApplicationContext::GetExistingInstance()->getDriver().getSession(), first);
    EXPECT_TRUE(calls("kxpimTerminateSession").empty());
    start();
    void* second = ApplicationContext::GetExistingInstance()->getDriver().getSession();
    EXPECT_NE(first, second);
    EXPECT_EQ(exitCode(), 0);
    std::vector<std::pair<std::string, void*>> order;
    for (const scriptedpim::Call& call : pim().callsCopy())
        order.emplace_back(call.function, call.session);
    EXPECT_EQ(order, (std::vector<std::pair<std::string, void*>>{{"kxpimCreateSession", first},
                                                                 {"kxpimTerminateSession", first},
                                                                 {"kxpimCreateSession", second}}));
    nrim_endWorkflow();
    auto terminated = calls("kxpimTerminateSession");
    ASSERT_EQ(terminated.size(), 2u);
    EXPECT_EQ(terminated[1].session, second);
}

// Runs body in a forked child, rounds times; each child must exit with 0, never by a signal.
// The body returns whether its exports answered as expected and ends the child itself.
template <typename Body>
void inChildRounds(int rounds, const std::string& logFile, Body body) {
    for (int round = 0; round < rounds; ++round) {
        pid_t child = ::fork();
        ASSERT_NE(child, -1);
        if (child == 0)
            body();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        removeLostSemaphoreSet(logFile);
        ASSERT_TRUE(WIFEXITED(status))
            << "round " << round << ": stopped by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
    }
}

// Two starts in a row while the first library session still reports from its own threads:
// when the workflow ends and the library is unloaded, no library code may be left running.
// Each round runs in a child that holds the library only through the module, so the unload
// really unmaps it; a session left running there stops the child.
TEST_F(SessionTest, ConcurrencySecondStartWhileALibraryThreadStillReports) {
    scriptedpim::Report progress;
    progress.progressType = 2;
    progress.message = std::string("<Step/>");
    script([&](scriptedpim::Script& s) {
        s.logs["kxpimCreateSession"] = {
            scriptedpim::logLine(40, "proxy refused %s", "<password>hunter2</password>")};
        s.logs["kxpimCheckForUpdate"] = {
            scriptedpim::logLine(50, "token %s", "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.")};
        s.reports["kxpimCheckForUpdate"] = {progress};
        s.delivery = scriptedpim::Delivery::UntilTerminated;
        s.threads = 2;
    });
    inChildRounds(5, logPath(), [&] {
        NRIMProductInstallationInfo info = request();
        NRIMProductInstallationInfo check = request("checkForUpdate", "x");
        bool ok = nrim_startWorkflow(&info) == 0 && nrim_UserAction(&check) == 0;
        ::usleep(2000); // the first session's threads are reporting meanwhile
        ok = nrim_startWorkflow(&info) == 0 && ok;
        releaseLibrary();
        nrim_endWorkflow();
        ::_exit(ok ? 0 : 3);
    });
}

// A host that returns from main without ending its session while the library's threads still
// log through the module: the process must go away cleanly, whatever the static destructors
// have already taken down.
TEST_F(SessionTest, ConcurrencyHostExitsWhileALibraryThreadStillLogs) {
    script([&](scriptedpim::Script& s) {
        s.logs["kxpimCheckForUpdate"] = {scriptedpim::logLine(40, "still checking %s", "x")};
        s.delivery = scriptedpim::Delivery::UntilTerminated;
        s.threads = 2;
        s.threadsOutliveExit = true;
    });
    inChildRounds(20, logPath(), [&] {
        NRIMProductInstallationInfo info = request();
        NRIMProductInstallationInfo check = request("checkForUpdate", "x");
        bool ok = nrim_startWorkflow(&info) == 0 && nrim_UserAction(&check) == 0;
        ::usleep(2000);
        std::exit(ok ? 0 : 3); // as a return from main: static destructors and atexit run
    });
}

// Ending is harmless in any state tried here: before a session exists, with one, and again after
// it is gone. Three calls answer 0, but the library sees one termination, since the first and last
// have no session to end.
TEST_F(SessionTest, EndingWithoutASessionOrTwiceAnswersZero) {
    EXPECT_EQ(nrim_endWorkflow(), 0);
    start();
    EXPECT_EQ(nrim_endWorkflow(), 0);
    EXPECT_EQ(ApplicationContext::GetExistingInstance(), nullptr);
    EXPECT_EQ(nrim_endWorkflow(), 0);
    EXPECT_EQ(calls("kxpimTerminateSession").size(), 1u);
}

TEST_F(SessionTest, EndingWritesTheSummaryTerminatesAndLogsTheEndBanner) {
    start();
    EXPECT_EQ(nrim_endWorkflow(), 0);
    EXPECT_EQ(calls("kxpimTerminateSession").size(), 1u);
    EXPECT_EQ(ApplicationContext::GetExistingInstance(), nullptr);
    std::string log = installLog();
    // The dashes tie the exit code to the summary block that follows it directly, so the same
    // words elsewhere in the log would not satisfy the search.
    size_t summary = log.find("Exit Code: 0\n---");
    ASSERT_NE(summary, std::string::npos);
    ASSERT_NE(log.find(kEnd), std::string::npos);
    // The summary comes before the END banner, which makes the banner the later of the two in the
    // log.
    EXPECT_LT(summary, log.find(kEnd));
    // The two function pointers end up different: the driver's goes back to the default function,
    // the utilities' becomes null.
    EXPECT_EQ(kLogMessageFnPtr.load(), &ApplicationContext::logMessage);
    // The utilities stay silent until the next session's logger or the host installs one.
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), nullptr);
}

// The first session is left with exit code 5 and one collected error, so the zeros checked in the
// second one show that both belong to the session and not to the process.
TEST_F(SessionTest, NextSessionStartsFresh) {
    start();
    ApplicationContext::GetInstance()->setExitCode(5);
    ApplicationContext::logMessage(zolt::ERROR, "KXPIM", "Test", "", "", "first session error");
    nrim_endWorkflow();
    start();
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(ApplicationContext::GetExistingInstance()->getLogger()->getErrorCount(), 0);
    EXPECT_EQ(calls("kxpimCreateSession").size(), 2u);
    // Both sessions write to the same log file and the second adds to it: two START banners, not
    // one.
    EXPECT_EQ(countOf(installLog(), kStart), 2u);
}

// Logging does not make a session by itself. Without one the default function answers 1 and no log
// file appears, even for an error.
TEST_F(SessionTest, DefaultLogFunctionWithoutSessionWritesNothing) {
    EXPECT_EQ(ApplicationContext::logMessage(zolt::ERROR, "KXIM", "Test", "", "", "nothing"), 1);
    EXPECT_FALSE(kximtest::exists(logPath()));
}

TEST_F(SessionTest, HostLogFunctionBeforeTheFirstStartReceivesTheBanners) {
    // The recorder is shared by the tests of the process. Lines left by an earlier test would
    // shift the positions checked below, where the banner has to be text 0 and the version text 1.
    kximtest::recordedByLogFunction().clear();
    // Has to come before start(): the library is given the log function when its session is
    // created, and the banners are logged when the driver's session is made.
    EXPECT_EQ(kximSetLoggerFnPtr(&kximtest::recordingLogFunction), 0);
    start();
    EXPECT_EQ(pim().logFunction, &kximtest::recordingLogFunction);
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), &kximtest::recordingLogFunction);
    auto texts = kximtest::recordedByLogFunction().texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], kStart);
    EXPECT_EQ(texts[1], "Orvek Setup Version: 6.4.0.361");
    auto messages = kximtest::recordedByLogFunction().messages();
    // The module and component that the driver gives its own messages arrive in the recorder as
    // extra1 and extra2, and the banner has level 30.
    EXPECT_EQ(messages[0].extra1, "KXIM");
    EXPECT_EQ(messages[0].extra2, "ApplicationContext");
    EXPECT_EQ(messages[0].level, 30);
    nrim_endWorkflow();
    // Only the summary block reached the log, with zero counts.
    std::string log = installLog();
    EXPECT_EQ(log.find(kStart), std::string::npos);
    // The counters belong to the default log path. Messages that went to the host's function were
    // not collected, hence the zeros.
    EXPECT_NE(log.find(" - 0 fatal error(s), 0 error(s), 0 warnings(s) "), std::string::npos);
    EXPECT_TRUE(kximtest::recordedByLogFunction().contains(kEnd));

    // The next session is back on the default log function.
    kximtest::recordedByLogFunction().clear();
    start();
    EXPECT_EQ(pim().logFunction, &ApplicationContext::logMessage);
    EXPECT_NE(installLog().find(kStart), std::string::npos);
    EXPECT_TRUE(kximtest::recordedByLogFunction().texts().empty());
}

// A null function is a valid choice and is answered with 0. It is not replaced by the default one:
// the library and the utilities are given null as well. The summary still appears, once, because
// it does not go through the log function.
TEST_F(SessionTest, NullHostLogFunctionSilencesEverythingButTheSummary) {
    EXPECT_EQ(kximSetLoggerFnPtr(nullptr), 0);
    start();
    EXPECT_EQ(pim().logFunction, nullptr);
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), nullptr);
    nrim_endWorkflow();
    std::string log = installLog();
    EXPECT_EQ(log.find(kStart), std::string::npos);
    EXPECT_EQ(log.find(kEnd), std::string::npos);
    EXPECT_EQ(countOf(log, "-------------------------------------- Summary "), 1u);
    EXPECT_NE(log.find(" - 0 fatal error(s), 0 error(s), 0 warnings(s) "), std::string::npos);
}

// Only 40, 50 and 60 are collected; every level is written when the target allows it.
TEST_F(SessionTest, OnlyWarningsErrorsAndFatalErrorsAreCollected) {
    start();
    // The levels between the round ones are the point of the table: 45 is above a warning and 55
    // above an error, yet neither is counted. A level has to match exactly; there is no "at least"
    // rule.
    struct Case {
        int level;
        bool collected;
    } cases[] = {{30, false}, {35, false}, {40, true},  {45, false}, {50, true},
                 {55, false}, {60, true},  {61, false}, {70, false}};
    VNLogger* logger = ApplicationContext::GetExistingInstance()->getLogger();
    for (const Case& c : cases) {
        // The counters run on through the loop, so the sum is compared before and after each
        // message. For level 40 it rises by 1, for 45 by 0.
        int before = logger->getWarnCount() + logger->getErrorCount() + logger->getFatalCount();
        // The result is 0 for uncollected levels too: it tells that the message was taken, not
        // that it was counted. The level in the text lets each line be found separately.
        EXPECT_EQ(ApplicationContext::logMessage(c.level, "KXPIM", "Test", "", "",
                                                 "message at level %d", c.level),
                  0);
        int after = logger->getWarnCount() + logger->getErrorCount() + logger->getFatalCount();
        EXPECT_EQ(after - before, c.collected ? 1 : 0) << c.level;
        EXPECT_NE(installLog().find("message at level " + std::to_string(c.level)),
                  std::string::npos)
            << c.level;
    }
}

// Exit-code rules that the host's calls and the library's statuses drive.
TEST_F(SessionTest, ExitCodeFollowsStatuses) {
    // Status 101 is turned into 1, both as the answer and as the exit code.
    // CreateSessionStatusesPassThroughTheStatusRule goes through more values.
    script([](scriptedpim::Script& s) { s.statuses["kxpimCreateSession"] = 101; });
    NRIMProductInstallationInfo info = request();
    EXPECT_EQ(nrim_startWorkflow(&info), 1);
    EXPECT_EQ(exitCode(), 1);

    script([](scriptedpim::Script& s) {
        // The statuses are cleared first, or creating a session would go on failing with 101.
        s.statuses.clear();
        s.statuses["kxpimUnInstallProduct"] = 7;
    });
    NRIMProductInstallationInfo uninstall = request("uninstall");
    // The failed start has left the library loaded, so the action reaches it. Its status 7 comes
    // back unchanged and replaces the exit code 1.
    EXPECT_EQ(nrim_UserAction(&uninstall), 7);
    EXPECT_EQ(exitCode(), 7);

    // A successful call leaves it.
    NRIMProductInstallationInfo launch = request("launchApp");
    EXPECT_EQ(nrim_UserAction(&launch), 0);
    EXPECT_EQ(exitCode(), 7);

    // Refused calls and requests of other names leave it.
    NRIMProductInstallationInfo unknown = request("nothing");
    // The same unknown name is answered differently: an action gives 1, a request for information
    // gives 0. Neither touches the code, and nor does the start that keeps only the callback.
    EXPECT_EQ(nrim_UserAction(&unknown), 1);
    char* answer = nullptr;
    EXPECT_EQ(nrim_GetInformation(&unknown, &answer), 0);
    EXPECT_EQ(nrim_startWorkflowWithMode(&info, kxpimUserModeCallbackOnly), 0);
    EXPECT_EQ(exitCode(), 7);

    // retry resets it before the library call.
    NRIMProductInstallationInfo retry = request("retry");
    // With the scripted status for this call unset it succeeds, and a success leaves the code as
    // it is. The change from 7 to 0 therefore comes from the reset.
    EXPECT_EQ(nrim_UserAction(&retry), 0);
    EXPECT_EQ(exitCode(), 0);

    // The terminate status is ignored.
    script([](scriptedpim::Script& s) { s.statuses["kxpimTerminateSession"] = 44; });
    nrim_endWorkflow();
    EXPECT_NE(installLog().find("Exit Code: 0\n"), std::string::npos);
    EXPECT_EQ(installLog().find("Exit Code: 44"), std::string::npos);
}

TEST_F(SessionTest, CreateSessionStatusesPassThroughTheStatusRule) {
    // 101 is the one status in the table that is changed, to 1. Its neighbours 100 and 102 and the
    // negative -3 pass through as they are.
    struct Case {
        int status;
        int expected;
    } cases[] = {{0, 0}, {101, 1}, {131, 131}, {1, 1}, {-3, -3}, {100, 100}, {102, 102}};
    for (const Case& c : cases) {
        script([&](scriptedpim::Script& s) { s.statuses["kxpimCreateSession"] = c.status; });
        // Set afresh for each case, because the case before may have left its own code. 77 is none
        // of the statuses, so finding it after status 0 shows that a success did not write the
        // code.
        ApplicationContext::GetInstance()->setExitCode(77);
        NRIMProductInstallationInfo info = request();
        EXPECT_EQ(nrim_startWorkflow(&info), c.expected) << c.status;
        EXPECT_EQ(exitCode(), c.expected == 0 ? 77 : c.expected) << c.status;
    }
}

// The library logs with null texts or a null format: nothing crashes; a null format writes
// nothing, null texts are read as empty ones.
TEST_F(SessionTest, LibraryLoggingWithNullTextsDoesNotCrash) {
    // The two lines have different levels on purpose. If the one without a format were taken, the
    // error count would become 1; the one with null texts has to raise the warning count to 1.
    scriptedpim::LogLine nullFormat;
    nullFormat.level = 50;
    nullFormat.format.reset();
    scriptedpim::LogLine nullTexts;
    nullTexts.level = 40;
    nullTexts.module.reset();
    nullTexts.component.reset();
    nullTexts.context1.reset();
    nullTexts.context2.reset();
    nullTexts.format = std::string("library warning with null texts");
    nullTexts.value.reset();
    script([&](scriptedpim::Script& s) { s.logs["kxpimLaunchProduct"] = {nullFormat, nullTexts}; });
    start();
    NRIMProductInstallationInfo launch = request("launchApp");
    EXPECT_EQ(nrim_UserAction(&launch), 0);
    VNLogger* logger = ApplicationContext::GetExistingInstance()->getLogger();
    EXPECT_EQ(logger->getErrorCount(), 0);
    EXPECT_EQ(logger->getWarnCount(), 1);
    EXPECT_NE(installLog().find("library warning with null texts"), std::string::npos);
    // Called directly, the default function reports the dropped message with 1.
    EXPECT_EQ(ApplicationContext::logMessage(50, "KXPIM", "Test", "", "", nullptr), 1);
}

TEST_F(SessionTest, LoggingAgainUnderTheLoggerLockIsDroppedNotDeadlocked) {
    start();
    LoggingTarget nested;
    // The nested target gets a folder and file of its own, so installLog() shows just what the
    // session's target wrote.
    std::string own = root() + "/nested";
    kximtest::makeFolders(own);
    ASSERT_TRUE(nested.setLogFile("Nested.log", own.c_str()));
    ASSERT_TRUE(zolt::LoggingCore::getInstance()->registerTarget(&nested));
    EXPECT_EQ(ApplicationContext::logMessage(40, "KXPIM", "T", "", "", "outer message"), 0);
    // The second write that reaches the nested target. The summary block arrives as one line,
    // which is why two results are expected and not one for each line of the block.
    ApplicationContext::GetInstance()->generateSummaryInLog();
    // The core was given the address of a local object, so the target has to be taken out before
    // the test returns and destroys it.
    zolt::LoggingCore::getInstance()->unregisterTarget(&nested);
    // Both nested calls returned instead of waiting for the lock, each with 1. The outer message
    // is a warning, so the error count of 0 checked next confirms that no nested message was
    // collected.
    EXPECT_EQ(nested.results, (std::vector<int>{1, 1}));
    EXPECT_EQ(ApplicationContext::GetInstance()->getLogger()->getErrorCount(), 0);
    EXPECT_NE(installLog().find("outer message"), std::string::npos);
    EXPECT_EQ(installLog().find("nested message"), std::string::npos);
}

TEST_F(SessionTest, DefaultLogFunctionFillsTheLineFromItsArguments) {
    start();
    EXPECT_EQ(ApplicationContext::logMessage(30, "ModX", "CompY", "context-one", "context-two",
                                             "line %s %d", "text", 7),
              0);
    std::string log = installLog();
    size_t at = log.find("line text 7");
    ASSERT_NE(at, std::string::npos);
    // Cuts out the one line that holds the message, so that a module or context found elsewhere in
    // the log does not count. When no line break comes before it, the line begins at 0.
    size_t begin = log.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    std::string line = log.substr(begin, log.find('\n', at) - begin);
    EXPECT_NE(line.find("ModX"), std::string::npos) << line;
    EXPECT_NE(line.find("CompY"), std::string::npos) << line;
    // Of the two context arguments the second reaches the line and the first does not.
    EXPECT_NE(line.find("context-two"), std::string::npos) << line;
    EXPECT_EQ(line.find("context-one"), std::string::npos) << line;
    EXPECT_NE(line.find("VUDerov"), std::string::npos) << line;
}

// A session the host never ends stays open until the process goes away: nothing at exit
// writes the summary or the END banner.
TEST_F(SessionTest, SessionNeverEndedWritesNothingAtExit) {
    pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        NRIMProductInstallationInfo info = request();
        int result = nrim_startWorkflow(&info);
        ApplicationContext::logMessage(40, "KXPIM", "Test", "", "", "warning of a lost session");
        std::exit(result == 0 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    removeLostSemaphoreSet(logPath());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string log = installLog();
    EXPECT_NE(log.find(kStart), std::string::npos);
    EXPECT_NE(log.find("warning of a lost session"), std::string::npos);
    EXPECT_EQ(log.find(kEnd), std::string::npos);
    EXPECT_EQ(log.find("Exit Code:"), std::string::npos);
}

// A log function installed during a library session reaches the driver and the utilities,
// not the library, which keeps the one it was created with.
TEST_F(SessionTest, LaterHostLogFunctionDoesNotReachTheLibrary) {
    scriptedpim::LogLine line = scriptedpim::logLine(40, "library says %s", "hello");
    script([&](scriptedpim::Script& s) { s.logs["kxpimLaunchProduct"] = {line}; });
    start();
    kximtest::recordedByLogFunction().clear();
    // Installed after start(), when the library already holds the default function.
    EXPECT_EQ(kximSetLoggerFnPtr(&kximtest::recordingLogFunction), 0);
    EXPECT_EQ(kLogMessageFnPtr.load(), &kximtest::recordingLogFunction);
    EXPECT_EQ(zoltUtilsLogMessageFnPtr.load(), &kximtest::recordingLogFunction);
    NRIMProductInstallationInfo launch = request("launchApp", "x");
    EXPECT_EQ(nrim_UserAction(&launch), 0);
    EXPECT_EQ(pim().logFunction, &ApplicationContext::logMessage);
    EXPECT_FALSE(kximtest::recordedByLogFunction().contains("library says hello"));
    // The library's line still takes the default path: it is written to the log and counted as a
    // warning, although the driver and the utilities now log to the host.
    EXPECT_NE(installLog().find("library says hello"), std::string::npos);
    EXPECT_EQ(ApplicationContext::GetExistingInstance()->getLogger()->getWarnCount(), 1);
    nrim_endWorkflow();
    // The END banner went to the host's function; the summary block to the log.
    EXPECT_TRUE(kximtest::recordedByLogFunction().contains(kEnd));
    EXPECT_EQ(installLog().find(kEnd), std::string::npos);
    // The summary lists the library's warning, because the counters were filled through the
    // default function the library kept.
    EXPECT_NE(installLog().find("\nWARN: library says hello"), std::string::npos);
}
