// Binding of the product-install library and dispatch of the host's actions and requests.
#include <gtest/gtest.h>

#include <cstdlib>

#include "DriverFixture.h"
#include "driver/ApplicationContext.h"
#include "driver/VNLogger.h"

using drivertest::DriverTest;

namespace {

// Reads the code from the shared application context, where the module's calls leave it, so a test
// can compare it with the value a call returned.
int exitCode() {
    return ApplicationContext::GetInstance()->getExitCode();
}

} // namespace

// The base fixture has installed the full scripted library, but no workflow runs until a test
// calls start(). Application context and library state are shared by the whole process, so the
// tests set the exit code and script they depend on.
class DispatchTest : public DriverTest {};

TEST_F(DispatchTest, EachActionReachesItsLibraryFunction) {
    struct Case {
        const char* action;
        const char* function;
        // An optional, so that a null pointer reaching the library can be told from an empty text.
        // A plain retry and cancel expect empty text although the host sends "payload"; retryv2
        // passes it on.
        std::optional<std::string> text; // what the library receives
        bool callback;
        // The control code for the actions that go through kxpimControlProgress, and 0 for the
        // others. It is what tells retry from cancel, as both call the same function.
        int code;
    } cases[] = {
        {"install", "kxpimInstallProduct", std::string("payload"), true, 0},
        {"update", "kxpimInstallProduct", std::string("payload"), true, 0},
        {"uninstall", "kxpimUnInstallProduct", std::string("payload"), true, 0},
        {"retry", "kxpimControlProgress", std::string(""), false, kxpimControlProgressRetry},
        {"retryv2", "kxpimControlProgress", std::string("payload"), false,
         kxpimControlProgressRetry},
        {"cancel", "kxpimControlProgress", std::string(""), false, kxpimControlProgressCancel},
        {"launchApp", "kxpimLaunchProduct", std::string("payload"), false, 0},
        {"checkForUpdate", "kxpimCheckForUpdate", std::string("payload"), true, 0},
    };
    start();
    // Read after start(), which creates the session. Every call below must carry this same
    // pointer.
    void* session = ApplicationContext::GetInstance()->getDriver().getSession();
    for (const Case& c : cases) {
        // The call list is guarded by the library's mutex. Clearing it before each action removes
        // the session's creation and the previous action, so that exactly one recorded call can be
        // demanded.
        pim().mutex.lock();
        pim().calls.clear();
        pim().mutex.unlock();
        // "payload" is not XML, so install and update pass it unchanged.
        NRIMProductInstallationInfo info = request(c.action, "payload");
        EXPECT_EQ(nrim_UserAction(&info), 0) << c.action;
        auto all = pim().callsCopy();
        // Fatal, because all[0] is read next; it also catches an action that calls the library
        // twice.
        ASSERT_EQ(all.size(), 1u) << c.action;
        EXPECT_EQ(all[0].function, c.function) << c.action;
        EXPECT_EQ(all[0].text, c.text) << c.action;
        EXPECT_EQ(all[0].hadCallback, c.callback) << c.action;
        EXPECT_EQ(all[0].code, c.code) << c.action;
        EXPECT_EQ(all[0].session, session) << c.action;
    }
}

// The library's status must show up twice, as the return value and as the exit code. Only 101 is
// translated: an install ending with 101 gives 1 in both places, an update ending with 4 gives 4.
TEST_F(DispatchTest, ActionStatusesFollowTheStatusRuleIntoTheExitCode) {
    start();
    struct Case {
        const char* action;
        const char* function;
        int status;
        int expected;
    } cases[] = {
        {"install", "kxpimInstallProduct", 101, 1},
        {"update", "kxpimInstallProduct", 4, 4},
        {"uninstall", "kxpimUnInstallProduct", 131, 131},
        {"cancel", "kxpimControlProgress", 101, 1},
        {"launchApp", "kxpimLaunchProduct", 9, 9},
        {"checkForUpdate", "kxpimCheckForUpdate", 3, 3},
        {"retryv2", "kxpimControlProgress", 6, 6},
    };
    for (const Case& c : cases) {
        script([&](scriptedpim::Script& s) {
            // Drops the status of the previous row, so only the function under test fails.
            s.statuses.clear();
            s.statuses[c.function] = c.status;
        });
        // Starts each row from 0, so a matching exit code cannot be left over from the row before.
        ApplicationContext::GetInstance()->setExitCode(0);
        NRIMProductInstallationInfo info = request(c.action, "x");
        EXPECT_EQ(nrim_UserAction(&info), c.expected) << c.action;
        EXPECT_EQ(exitCode(), c.expected) << c.action;
    }
}

TEST_F(DispatchTest, NamesOutsideTheActionTableAreRefused) {
    start();
    // A value that is neither success nor the 1 returned for a refusal, so the last check proves
    // that refused names leave the exit code alone.
    ApplicationContext::GetInstance()->setExitCode(8);
    // The match is exact: changed case, added spaces and shortened or lengthened names are all
    // refused. The last entry is valid for nrim_GetInformation but is not an action.
    const char* names[] = {"Install",
                           "INSTALL",
                           "install ",
                           " install",
                           "instal",
                           "Update",
                           "uninstall ",
                           "Retry",
                           "retryV2",
                           "retryv2 ",
                           "Cancel",
                           "launchapp",
                           "launchApp ",
                           "checkforupdate",
                           "checkForUpdates",
                           "",
                           "getAvailableUpdates"};
    for (const char* name : names) {
        NRIMProductInstallationInfo info = request(name, "x");
        EXPECT_EQ(nrim_UserAction(&info), 1) << '"' << name << '"';
    }
    EXPECT_EQ(pim().callsCopy().size(), 1u); // kxpimCreateSession only
    EXPECT_EQ(exitCode(), 8);
}

TEST_F(DispatchTest, NullRequestDataIsPassedAsEmptyText) {
    start();
    // The plain retry and cancel are left out, since they send empty text whatever the host
    // passes.
    for (const char* action : {"uninstall", "retryv2", "launchApp", "checkForUpdate", "install"}) {
        NRIMProductInstallationInfo info = request(action, nullptr);
        EXPECT_EQ(nrim_UserAction(&info), 0) << action;
    }
    for (const auto& call : pim().callsCopy()) {
        // start() made this call, so it carries no request text to compare.
        if (call.function == "kxpimCreateSession")
            continue;
        // The recorded text is an optional, so a null pointer reaching the library would differ
        // from the empty string and fail.
        EXPECT_EQ(call.text, std::string()) << call.function;
    }
}

TEST_F(DispatchTest, RetryDropsCollectedErrorsButKeepsWarningsAndFatalErrors) {
    start();
    // The levels 40, 50 and 60 are counted in the summary as warning, error and fatal error, one
    // message of each.
    ApplicationContext::logMessage(40, "KXPIM", "T", "", "", "warning before retry");
    ApplicationContext::logMessage(50, "KXPIM", "T", "", "", "error before retry");
    ApplicationContext::logMessage(60, "KXPIM", "T", "", "", "fatal before retry");
    // The failing install leaves exit code 12 behind, so the 0 seen after the retry must come from
    // the retry itself.
    script([](scriptedpim::Script& s) { s.statuses["kxpimInstallProduct"] = 12; });
    NRIMProductInstallationInfo install = request("install", "x");
    EXPECT_EQ(nrim_UserAction(&install), 12);
    EXPECT_EQ(exitCode(), 12);

    NRIMProductInstallationInfo retry = request("retry");
    EXPECT_EQ(nrim_UserAction(&retry), 0);
    EXPECT_EQ(exitCode(), 0);
    std::string summary;
    ApplicationContext::GetInstance()->getLogger()->getLogSummary(summary);
    // Of one message at each level only the error is gone, both from the counts here and from the
    // text below.
    EXPECT_NE(summary.find(" - 1 fatal error(s), 0 error(s), 1 warnings(s) "), std::string::npos);
    EXPECT_EQ(summary.find("error before retry"), std::string::npos);
    EXPECT_NE(summary.find("\nWARN: warning before retry"), std::string::npos);
    EXPECT_NE(summary.find("\nFATAL: fatal before retry"), std::string::npos);
}

TEST_F(DispatchTest, RetryWithAFailingLibraryCallSetsTheNewStatus) {
    start();
    // A 5 beforehand tells the outcomes apart: 5 would mean the code was left alone, 0 that it was
    // only reset, and 1 that the new status, 101 translated, was stored.
    ApplicationContext::GetInstance()->setExitCode(5);
    script([](scriptedpim::Script& s) { s.statuses["kxpimControlProgress"] = 101; });
    NRIMProductInstallationInfo retry = request("retryv2", "again");
    EXPECT_EQ(nrim_UserAction(&retry), 1);
    EXPECT_EQ(exitCode(), 1);
}

TEST_F(DispatchTest, AvailableUpdatesAnswerIsTheLibrarysText) {
    start();
    script([](scriptedpim::Script& s) {
        s.answers["kxpimGetAvailableUpdateInfo"] = std::string("<Updates/>");
    });
    // Shows that a successful request with an answer leaves an earlier exit code in place. The
    // next test has the same start but no answer, and there the code becomes 0.
    ApplicationContext::GetInstance()->setExitCode(3);
    char* answer = nullptr;
    NRIMProductInstallationInfo info = request("getAvailableUpdates", "query");
    EXPECT_EQ(nrim_GetInformation(&info, &answer), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "<Updates/>");
    EXPECT_EQ(exitCode(), 3);
    auto all = calls("kxpimGetAvailableUpdateInfo");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].text, std::string("query"));
}

TEST_F(DispatchTest, AvailableUpdatesWithoutAnswerResetTheExitCode) {
    start();
    ApplicationContext::GetInstance()->setExitCode(3);
    char* answer = nullptr;
    // The null request text is deliberate: the library must get an empty string instead, as
    // checked on its recorded call.
    NRIMProductInstallationInfo info = request("getAvailableUpdates", nullptr);
    EXPECT_EQ(nrim_GetInformation(&info, &answer), 0);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(exitCode(), 0);
    EXPECT_EQ(calls("kxpimGetAvailableUpdateInfo")[0].text, std::string());

    // Repeats the request with a failing library: 101 is returned as 1, and that also replaces the
    // 0 just stored.
    script([](scriptedpim::Script& s) { s.statuses["kxpimGetAvailableUpdateInfo"] = 101; });
    EXPECT_EQ(nrim_GetInformation(&info, &answer), 1);
    EXPECT_EQ(exitCode(), 1);
}

TEST_F(DispatchTest, UpdatesEnabledAnswersAFreshCStringForTheHostToFree) {
    start();
    for (bool enabled : {true, false}) {
        // The script changes while the session is running, so the second pass shows that the
        // library is asked again and no earlier answer is reused.
        script([&](scriptedpim::Script& s) { s.updatesEnabled = enabled; });
        char* answer = nullptr;
        NRIMProductInstallationInfo info = request("isProductUpdateEnabled");
        EXPECT_EQ(nrim_GetInformation(&info, &answer), 0);
        ASSERT_NE(answer, nullptr);
        EXPECT_STREQ(answer, enabled ? "true" : "false");
        // The caller owns the answer and releases it with free, so the module has to allocate it
        // with malloc or a relative of it.
        std::free(answer);
    }
    // The flag was preset to false each time.
    for (const auto& call : calls("kxpimAreUpdatesEnabled"))
        EXPECT_EQ(call.code, 0);
}

TEST_F(DispatchTest, UpdatesEnabledWithAFailureLeavesTheAnswer) {
    start();
    script([](scriptedpim::Script& s) {
        s.updatesEnabled = true;
        s.statuses["kxpimAreUpdatesEnabled"] = 101;
    });
    // Its address is a known value that is not null, so the test can tell an untouched answer
    // pointer from one that was set to null.
    char sentinel = 0;
    char* answer = &sentinel;
    NRIMProductInstallationInfo info = request("isProductUpdateEnabled");
    EXPECT_EQ(nrim_GetInformation(&info, &answer), 1);
    EXPECT_EQ(answer, &sentinel);
    EXPECT_EQ(exitCode(), 1);
}

TEST_F(DispatchTest, ConflictingProcessesPassTheHostsTextAndNoSession) {
    // In this mode the workflow starts without creating a library session, as the last check
    // confirms, and the request must still work.
    start(kxpimUserModeCallbackOnly);
    script([](scriptedpim::Script& s) {
        s.answers["kxpimCheckAndReportConflictingProcess"] = std::string("Safari");
        // A status other than 0 together with an answer: the text must reach the host even though
        // the call returns 131.
        s.statuses["kxpimCheckAndReportConflictingProcess"] = 131;
    });
    char* answer = nullptr;
    NRIMProductInstallationInfo info = request("checkConflictingProcess", "apps");
    EXPECT_EQ(nrim_GetInformation(&info, &answer), 131);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "Safari");
    EXPECT_EQ(exitCode(), 131);

    // The second request differs only in its null text. Unlike the available-updates request, this
    // one does not turn null into an empty string.
    NRIMProductInstallationInfo nullText = request("checkConflictingProcess", nullptr);
    EXPECT_EQ(nrim_GetInformation(&nullText, &answer), 131);
    auto all = calls("kxpimCheckAndReportConflictingProcess");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, std::string("apps"));
    EXPECT_FALSE(all[1].text.has_value()); // null stays null
    EXPECT_TRUE(all[0].lastArgNull);
    EXPECT_TRUE(calls("kxpimCreateSession").empty());
}

TEST_F(DispatchTest, RequestNamesOutsideTheTableAnswerZeroUntouched) {
    start();
    // A value other than 0, so that a request that wrongly reset the code would be noticed.
    ApplicationContext::GetInstance()->setExitCode(6);
    const char* names[] = {"getavailableupdates",
                           "getAvailableUpdates ",
                           "IsProductUpdateEnabled",
                           "isProductUpdateEnabled ",
                           "checkConflictingProcesses",
                           "",
                           "install"};
    for (const char* name : names) {
        char sentinel = 0;
        char* answer = &sentinel;
        NRIMProductInstallationInfo info = request(name, "x");
        // An unknown request returns 0, whereas an unknown action returns 1, so the host can
        // notice it only by the answer pointer staying as it was.
        EXPECT_EQ(nrim_GetInformation(&info, &answer), 0) << '"' << name << '"';
        EXPECT_EQ(answer, &sentinel) << name;
    }
    EXPECT_EQ(pim().callsCopy().size(), 1u); // kxpimCreateSession only
    EXPECT_EQ(exitCode(), 6);
}

TEST_F(DispatchTest, PartialBindingKeepsWhatWasBoundAndTheLibraryLoaded) {
    // Replaces the full library that SetUp installed. This has to happen before the workflow
    // starts, because a library already held is not loaded again.
    installLibrary(SCRIPTED_PIM_NOLAUNCH);
    NRIMProductInstallationInfo info = request();
    // Binding stops at the first function it cannot find, and the start fails with 1 before a
    // session is created.
    EXPECT_EQ(nrim_startWorkflow(&info), 1);
    ASSERT_TRUE(ApplicationContext::GetInstance()->getDriver().isLibraryLoaded());

    // Bound before the missing name: these reach the library, with a null session.
    for (const char* action : {"install", "uninstall", "cancel"}) {
        NRIMProductInstallationInfo a = request(action, "x");
        EXPECT_EQ(nrim_UserAction(&a), 0) << action;
    }
    auto install = calls("kxpimInstallProduct");
    ASSERT_EQ(install.size(), 1u);
    // The call goes through although no session exists, so the library gets a null one.
    EXPECT_EQ(install[0].session, nullptr);

    // At and after the missing name: refused without a call.
    for (const char* action : {"launchApp", "checkForUpdate"}) {
        // launchApp needs the missing function itself. checkForUpdate comes later in the binding
        // order and so was never bound.
        NRIMProductInstallationInfo a = request(action, "x");
        EXPECT_EQ(nrim_UserAction(&a), 1) << action;
    }
    char* answer = nullptr;
    for (const char* name :
         {"getAvailableUpdates", "isProductUpdateEnabled", "checkConflictingProcess"}) {
        NRIMProductInstallationInfo r = request(name, "x");
        EXPECT_EQ(nrim_GetInformation(&r, &answer), 1) << name;
    }
    // The refused requests return 1 and leave the answer pointer as it was.
    EXPECT_EQ(answer, nullptr);
    EXPECT_TRUE(calls("kxpimCheckForUpdate").empty());
    EXPECT_TRUE(calls("kxpimAreUpdatesEnabled").empty());
    EXPECT_TRUE(calls("kxpimCreateSession").empty());
    // A later start binds again and fails at the same name.
    EXPECT_EQ(nrim_startWorkflow(&info), 1);
    // No library session: ending terminates nothing.
    nrim_endWorkflow();
    EXPECT_TRUE(calls("kxpimTerminateSession").empty());
}

TEST_F(DispatchTest, InitializeBindsInOrderAndAnswersTrueOnlyWhenComplete) {
    std::string path = libraryPath();
    {
        PIMDriverInterface driver;
        // Drives the binding class directly, without a workflow, so its load state can be checked
        // after each step.
        EXPECT_TRUE(driver.initialize(path));
        EXPECT_TRUE(driver.isLibraryLoaded());
        // A held library ignores the path.
        std::string other = "/nonexistent/KXPIM.dylib";
        // True in spite of a path that does not exist, because the library bound by the first call
        // is still held.
        EXPECT_TRUE(driver.initialize(other));
        driver.finalize();
        EXPECT_FALSE(driver.isLibraryLoaded());
        // Repeating finalize with nothing loaded must do no harm.
        driver.finalize();
    }
    std::string missing = root() + "/missing/KXPIM.dylib";
    // A new object holds no library, so here the path counts and its absence makes initialize
    // fail.
    PIMDriverInterface driver;
    EXPECT_FALSE(driver.initialize(missing));
    EXPECT_FALSE(driver.isLibraryLoaded());
}

// Needs no fixture, as the rule is a static function that depends on its argument alone. The
// neighbours 100 and 102 and the negative -101 show that only the exact value is translated, to 1.
TEST(StatusRule, OnlyOneHundredAndOneChanges) {
    struct Case {
        int in, out;
    } cases[] = {{0, 0}, {1, 1}, {101, 1}, {100, 100}, {102, 102}, {131, 131}, {-101, -101}};
    for (const Case& c : cases)
        EXPECT_EQ(PIMDriverInterface::getNRIMStatusFromKXPIMStatus(c.in), c.out) << c.in;
}
