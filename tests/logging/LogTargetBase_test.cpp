// The target base: the level marker files and the choice of the log file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "logging/LogTargetDefault.h"
#include "logging/LoggingCore.h"
#include "logging/zolt.h"
#include "platform/Users.h"
#include "support/LogTargetProbe.h"
#include "support/MachineRootTest.h"

namespace {

// Gives each test a home folder of its own and the path of the logs folder in it, where the marker
// files are looked for. A target reads the markers when it is built and again at each
// setLogLevel(), so a marker has to be in place before one of those two steps.
class LogTargetBaseTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        std::string home = platform::homeDirectory();
        ASSERT_FALSE(home.empty());
        kximtest::makeFolders(home);
        ASSERT_TRUE(zolt::getTempPath(logs));
    }
    // Some tests name "daemon" as the console user. The variable is left set but empty, so that
    // choice does not carry over into the next test.
    void TearDown() override {
        unsetenv("KXIM_CONSOLE_USER");
        setenv("KXIM_CONSOLE_USER", "", 1);
        MachineRootTest::TearDown();
    }
    // The content stays empty because the level depends on the file's presence and name alone.
    void marker(std::string const& name) { kximtest::writeFile(logs + "/" + name, ""); }

    std::string logs; // the logged-in user's Library/Logs folder
};

TEST_F(LogTargetBaseTest, NewTargetHasDefaults) {
    kximtest::LogTargetProbe target("id");
    EXPECT_EQ(target.getLogLevel(), zolt::INFO);
    EXPECT_EQ(target.getIdentifier(), "id");
    EXPECT_EQ(target.separatorField(), " | ");
    EXPECT_EQ(target.fileNameField(), "ZOLT.log");
    // No file has been chosen yet, and still the target counts as valid; only a failed choice
    // makes it invalid.
    EXPECT_EQ(target.pathField(), "");
    EXPECT_TRUE(target.validField());
    EXPECT_FALSE(target.registeredField());
    EXPECT_EQ(target.getRefCount(), 0u);
    // A null identifier is refused and the old one kept.
    EXPECT_FALSE(target.setIdentifier(nullptr));
    EXPECT_EQ(target.getIdentifier(), "id");
}

// One row of the marker table. The levels are plain numbers, so a row can also ask for values
// between the named levels, such as 21.
struct MarkerCase {
    char const* name;
    std::vector<char const*> files; // marker files to place
    int requested;
    int expected;
};

// Takes over the fixture's folders and runs once per row of the table below.
class MarkerRuleTest : public LogTargetBaseTest,
                       public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(MarkerRuleTest, LevelFollowsTheFirstMarkerFound) {
    for (char const* file : GetParam().files) {
        marker(file);
    }
    kximtest::LogTargetProbe target;
    // Sets the level after the markers are in place. What getLogLevel() returns is the outcome of
    // the marker rule, which need not be the level asked for.
    target.setLogLevel(static_cast<zolt::Log_Level>(GetParam().requested));
    EXPECT_EQ(target.getLogLevel(), GetParam().expected);
}

// A trace marker forces 10, even from 60. A debug marker only lowers: 30 and 21 become 20, while
// 20 and 10 stay. The target's own markers (stem ZOLT) come before the shared vru ones, and the
// search stops at the first hit: with ZOLT.debug and vru.trace a request for 30 gives 20, not 10.
// Within one stem, trace is looked for before debug.
INSTANTIATE_TEST_SUITE_P(
    Markers, MarkerRuleTest,
    ::testing::Values(
        MarkerCase{"none", {}, 30, 30}, MarkerCase{"none_low", {}, 10, 10},
        MarkerCase{"own_trace", {"ZOLT.trace"}, 30, 10},
        MarkerCase{"own_trace_over_high", {"ZOLT.trace"}, 60, 10},
        MarkerCase{"own_debug", {"ZOLT.debug"}, 30, 20},
        MarkerCase{"own_debug_keeps_lower", {"ZOLT.debug"}, 10, 10},
        MarkerCase{"own_debug_hides_shared_trace", {"ZOLT.debug", "vru.trace"}, 10, 10},
        MarkerCase{"own_debug_hides_shared_trace_high", {"ZOLT.debug", "vru.trace"}, 30, 20},
        MarkerCase{"own_trace_wins", {"ZOLT.trace", "ZOLT.debug"}, 30, 10},
        MarkerCase{"shared_trace", {"vru.trace"}, 30, 10},
        MarkerCase{"shared_debug_20", {"vru.debug"}, 20, 20},
        MarkerCase{"shared_debug_21", {"vru.debug"}, 21, 20},
        MarkerCase{"shared_debug_low", {"vru.debug"}, 10, 10},
        MarkerCase{"shared_trace_first", {"vru.trace", "vru.debug"}, 30, 10},
        MarkerCase{"other_stem_ignored", {"Install.trace", "Install.debug"}, 30, 30}),
    [](auto const& info) { return std::string(info.param.name); });

// There is no setLogLevel() call here, so the lowered level can only come from the constructor.
TEST_F(LogTargetBaseTest, ConstructorAppliesTheMarkerRule) {
    marker("ZOLT.trace");
    kximtest::LogTargetProbe target;
    EXPECT_EQ(target.getLogLevel(), zolt::TRACE);
}

TEST_F(LogTargetBaseTest, MarkerFolderIsIgnored) {
    // The name matches but the entry is a folder, so a bare check that the path exists would not
    // be enough.
    kximtest::makeFolders(logs + "/ZOLT.trace");
    kximtest::LogTargetProbe target;
    EXPECT_EQ(target.getLogLevel(), zolt::INFO);
}

TEST_F(LogTargetBaseTest, LaterCallUsesTheCurrentFileName) {
    marker("Install.debug");
    kximtest::LogTargetProbe target;
    // The file name is still ZOLT.log at this point, so a marker with the stem Install has no
    // effect.
    EXPECT_EQ(target.getLogLevel(), zolt::INFO);
    kximtest::makeFolders(root() + "/logs");
    ASSERT_TRUE(target.setLogFile("Install.log", (root() + "/logs").c_str()));
    // The same level is requested again to have the markers looked up under the new stem:
    // Install.log leads to Install.debug. The marker lies in the user's logs folder and not beside
    // the log file, so the choice of log folder does not move the search.
    target.setLogLevel(zolt::INFO);
    EXPECT_EQ(target.getLogLevel(), zolt::DEBUG);
}

TEST_F(LogTargetBaseTest, ConsoleUsersFolderComesFirst) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as the console user";
    }
    // Must be set before the look-ups below, which are to return the console user's folders.
    setenv("KXIM_CONSOLE_USER", "daemon", 1);
    std::string consoleHome = platform::homeDirectoryForUser("daemon");
    ASSERT_FALSE(consoleHome.empty());
    kximtest::makeFolders(consoleHome);
    std::string consoleLogs;
    ASSERT_TRUE(zolt::getMarkerLogsPath(consoleLogs));
    // If both folders were the same, the marker placed next would be found and the test would say
    // nothing about which folder is searched.
    ASSERT_NE(consoleLogs, logs);
    marker("ZOLT.trace"); // in the logged-in user's folder: not consulted
    {
        kximtest::LogTargetProbe target;
        EXPECT_EQ(target.getLogLevel(), zolt::INFO);
    }
    // The shared debug marker now counts because it is in the console user's folder. The result is
    // DEBUG and not TRACE, so ZOLT.trace in the other folder is still passed over.
    kximtest::writeFile(consoleLogs + "/vru.debug", "");
    kximtest::LogTargetProbe target;
    EXPECT_EQ(target.getLogLevel(), zolt::DEBUG);
}

TEST_F(LogTargetBaseTest, SetLogFileInGivenFolderOpensAndKeepsNoStream) {
    kximtest::LogTargetProbe target;
    std::string folder = root() + "/logs";
    kximtest::makeFolders(folder);
    ASSERT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    EXPECT_EQ(target.pathField(), folder + "/Install.log");
    EXPECT_EQ(target.fileNameField(), "Install.log");
    EXPECT_TRUE(target.validField());
    EXPECT_TRUE(kximtest::exists(folder + "/Install.log"));
    // Choosing a file creates it, but the stream is not left open for a target that is not
    // registered; registration opens it.
    EXPECT_FALSE(target.streamField().is_open());
}

TEST_F(LogTargetBaseTest, NameWithFolderPartMakesTargetInvalid) {
    kximtest::LogTargetProbe target;
    std::string folder = root() + "/logs";
    // The subfolder exists, so the refusal is due to the folder part in the name and not to a
    // missing folder.
    kximtest::makeFolders(folder + "/sub");
    EXPECT_FALSE(target.setLogFile("sub/Install.log", folder.c_str()));
    EXPECT_FALSE(target.validField());
    EXPECT_FALSE(kximtest::exists(folder + "/sub/Install.log"));
    // An invalid target is turned away at registration, and no stream is opened on the way.
    EXPECT_FALSE(zolt::LoggingCore::getInstance()->registerTarget(&target));
    EXPECT_FALSE(target.streamField().is_open());
    // A later good choice makes it valid again.
    EXPECT_TRUE(target.setLogFile("Install.log", folder.c_str()));
    EXPECT_TRUE(target.validField());
}

TEST_F(LogTargetBaseTest, NullOrEmptyNameKeepsTheCurrentName) {
    std::string folder = root() + "/logs";
    kximtest::makeFolders(folder);
    // The cast gives both list items the same type; with a bare nullptr the compiler could not
    // deduce the list's element type.
    for (char const* name : {static_cast<char const*>(nullptr), ""}) {
        kximtest::LogTargetProbe target;
        ASSERT_TRUE(target.setLogFile(name, folder.c_str()));
        EXPECT_EQ(target.pathField(), folder + "/ZOLT.log");
    }
}

TEST_F(LogTargetBaseTest, EmptyFolderUsesCorvaneFolderUnderUserLogs) {
    kximtest::LogTargetProbe target;
    std::string expectedFolder = logs + "/Corvane/QXD";
    // Makes sure that the folders found afterwards were created by setLogFile().
    ASSERT_FALSE(kximtest::exists(expectedFolder));
    ASSERT_TRUE(target.setLogFile("Install.log", ""));
    EXPECT_EQ(target.pathField(), expectedFolder + "/Install.log");
    EXPECT_TRUE(kximtest::exists(expectedFolder + "/Install.log"));
    kximtest::LogTargetProbe again;
    // A null folder is treated like an empty one and leads to the same default place, which exists
    // already this time.
    ASSERT_TRUE(again.setLogFile("Other.log", nullptr));
    EXPECT_EQ(again.pathField(), expectedFolder + "/Other.log");
}

TEST_F(LogTargetBaseTest, DefaultFolderGoesToTheConsoleUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand folders to another user";
    }
    setenv("KXIM_CONSOLE_USER", "daemon", 1);
    platform::ConsoleUser daemon;
    ASSERT_TRUE(platform::consoleUser(daemon));
    kximtest::makeFolders(platform::homeDirectoryForUser("daemon"));
    std::string userLogs; // looked up as the console user
    // Called after the console user was set, so it gives that user's logs folder and not the one
    // kept in the fixture.
    ASSERT_TRUE(zolt::getTempPath(userLogs));
    kximtest::LogTargetProbe target;
    ASSERT_TRUE(target.setLogFile("Install.log", nullptr));
    EXPECT_EQ(target.pathField(), userLogs + "/Corvane/QXD/Install.log");
    // Both levels are checked because both are created by the call: each must belong to the
    // console user and be open to all, not just the innermost one.
    for (std::string const& folder : {userLogs + "/Corvane", userLogs + "/Corvane/QXD"}) {
        struct stat info {};
        // lstat looks at the entry itself, so a link to some other folder would not pass for the
        // folder.
        ASSERT_EQ(lstat(folder.c_str(), &info), 0) << folder;
        EXPECT_EQ(info.st_uid, daemon.uid) << folder;
        EXPECT_EQ(info.st_mode & 0777, 0777u) << folder;
    }
}

TEST_F(LogTargetBaseTest, UnopenableFileMakesTargetInvalid) {
    kximtest::LogTargetProbe target;
    std::string folder = root() + "/logs";
    kximtest::makeFolders(folder + "/Install.log"); // a folder where the file should be
    // The file is opened as part of the choice, so a path that can't be opened is reported here
    // and not first at registration.
    EXPECT_FALSE(target.setLogFile("Install.log", folder.c_str()));
    EXPECT_FALSE(target.validField());
}

TEST_F(LogTargetBaseTest, RefCountStartsAndEndsAtZero) {
    kximtest::LogTargetProbe target;
    EXPECT_EQ(target.getRefCount(), 0u);
    target.incrementRefCount();
    target.incrementRefCount();
    EXPECT_EQ(target.getRefCount(), 2u);
    target.decrementRefCount();
    target.decrementRefCount();
    target.decrementRefCount(); // unbalanced: stays at 0 rather than wrapping
    EXPECT_EQ(target.getRefCount(), 0u);
}

#if defined(__x86_64__)
// The vtable slot of a virtual member function: in the Itanium C++ ABI of x86-64 a pointer to
// a virtual member holds 1 + the byte offset of its slot; -1 for a non-virtual one.
template <typename Member>
long slotOf(Member member) {
    struct {
        ptrdiff_t pointer;
        ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof member == sizeof raw, "an Itanium member-function pointer");
    std::memcpy(&raw, &member, sizeof raw);
    return raw.pointer & 1 ? static_cast<long>((raw.pointer - 1) / sizeof(void*)) : -1;
}
#endif

TEST(TargetClassLayout, VirtualFunctionsKeepTheirListedSlots) {
#if defined(__x86_64__)
    // Other components of the maker call the targets through these slots: 0, the
    // destructor's two (1 and 2), 3 to 6 in the base, and WriteStream (7) added by the file
    // target; anything else a class adds comes after them.
    using Base = zolt::LogTargetBase;
    using File = zolt::LogTargetDefault;
    struct Case {
        char const* name;
        long slot;
        long listed;
    } const cases[] = {
        {"LogTargetBase::SetStreamHandle", slotOf(&Base::SetStreamHandle), 0},
        {"LogTargetBase::onRegisterTarget", slotOf(&Base::onRegisterTarget), 3},
        {"LogTargetBase::onUnregisterTarget", slotOf(&Base::onUnregisterTarget), 4},
        {"LogTargetBase::writeLog", slotOf(&Base::writeLog), 5},
        {"LogTargetBase::logHeader", slotOf(&Base::logHeader), 6},
        {"LogTargetDefault::SetStreamHandle", slotOf(&File::SetStreamHandle), 0},
        {"LogTargetDefault::onRegisterTarget", slotOf(&File::onRegisterTarget), 3},
        {"LogTargetDefault::onUnregisterTarget", slotOf(&File::onUnregisterTarget), 4},
        {"LogTargetDefault::writeLog", slotOf(&File::writeLog), 5},
        {"LogTargetDefault::logHeader", slotOf(&File::logHeader), 6},
        {"LogTargetDefault::WriteStream", slotOf(&File::WriteStream), 7},
        {"LogTargetDefault::writeLogArgs", slotOf(&File::writeLogArgs), 8},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.slot, c.listed) << c.name;
    }
#else
    GTEST_SKIP() << "the slots are read from x86-64 member-function pointers";
#endif
}

} // namespace
