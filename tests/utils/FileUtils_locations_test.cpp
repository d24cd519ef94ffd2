#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/MachineRoot.h"
#include "support/MachineRootTest.h"
#include "support/ProgramCopyProbe.h"
#include "support/RecordingLogger.h"
#include "support/WithoutProc.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace {

using ZOLTUtils::FileUtils;
using PT = FileUtils::PathType;

// Run as a child by RunningProgramInsideAppIsTheBundle: writes values 19 and 20.
TEST(RunningProgramProbe, WritesValuesWhenAsked) {
    // Holds the path of the report file and serves as the switch: in a normal run of all tests it
    // is unset and the probe skips.
    const char* report = std::getenv("KXIM_RUNNING_PROGRAM_PROBE");
    if (!report)
        GTEST_SKIP() << "only run as the child of RunningProgramInsideAppIsTheBundle";
    std::string program, folder;
    FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_RUNNING_PROGRAM, program);
    FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_RUNNING_PROGRAM_FOLDER, folder);
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the child ends. No line break follows the second path, which matches the text the
    // parent compares.
    std::ofstream(report) << program << "\n" << folder;
}

class FolderLocationsTest : public kximtest::MachineRootTest {
protected:
    // A fatal failure may leave a test while it acts as another user. Root is taken back before
    // the base TearDown, which then runs as the user the test began with.
    void TearDown() override {
        if (startEuid == 0 && geteuid() != 0)
            seteuid(0);
        kximtest::MachineRootTest::TearDown();
    }
    // Goes by the effective user, so it changes with seteuid; an id without an account gives an
    // empty name.
    std::string userName() const {
        struct passwd* entry = getpwuid(geteuid());
        return entry ? entry->pw_name : "";
    }
    std::string home() const { return root() + "/Users/" + userName(); }
    mode_t modeOf(const std::string& path) const {
        struct stat st{};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    // Makes a local look-up fail: a file stands where its folder would be made.
    void blockLocalFolder(const std::string& macPath) {
        // A folder cannot be made where a file stands, so this works for root too, which
        // permission bits would not stop.
        kximtest::writeFile(mapped(macPath), "not a folder");
    }
    // Initialised when the fixture object is built, before SetUp and the test body, so it holds
    // the user the test program runs as.
    const uid_t startEuid = geteuid();
};

TEST_F(FolderLocationsTest, EveryValueComposesItsFolder) {
    const std::string appSupport = mapped("/Library/Application Support");
    const std::string orvek = appSupport + "/Orvek";
    const std::string userOrvek = home() + "/Library/Application Support/Orvek";
    struct Case {
        PT type;
        std::string expected;
    };
    // The parts are joined as text: LAUNCH_AGENTS keeps its "..", and some values end in a slash
    // while others do not. Several values share one folder, such as the three
    // ORVEK_APPLICATION_SUPPORT ones.
    const Case cases[] = {
        {FileUtils::PATH_TYPE_APPLICATIONS, mapped("/Applications")},
        {FileUtils::PATH_TYPE_APPLICATION_SUPPORT, appSupport},
        {FileUtils::PATH_TYPE_APPLICATION_SUPPORT_2, appSupport},
        {FileUtils::PATH_TYPE_USER_HOME, home()},
        {FileUtils::PATH_TYPE_CONSOLE_USER_HOME, home()},
        {FileUtils::PATH_TYPE_USER_DOCUMENTS, home() + "/Documents"},
        {FileUtils::PATH_TYPE_USER_APPLICATION_SUPPORT, home() + "/Library/Application Support"},
        {FileUtils::PATH_TYPE_USERS_SHARED, mapped("/Users/Shared")},
        {FileUtils::PATH_TYPE_UTILITIES, mapped("/Applications/Utilities")},
        {FileUtils::PATH_TYPE_LAUNCH_AGENTS, appSupport + "/../LaunchAgents/"},
        {FileUtils::PATH_TYPE_TEMP, mapped("/tmp")},
        {FileUtils::PATH_TYPE_ORVEK_APPLICATION_SUPPORT, orvek},
        {FileUtils::PATH_TYPE_ORVEK_APPLICATION_SUPPORT_2, orvek},
        {FileUtils::PATH_TYPE_ORVEK_APPLICATION_SUPPORT_3, orvek},
        {FileUtils::PATH_TYPE_USER_ORVEK, userOrvek},
        {FileUtils::PATH_TYPE_SHARED_ORVEK, mapped("/Users/Shared/Orvek")},
        {FileUtils::PATH_TYPE_ORVEK_ZOLT, orvek + "/ZOLT"},
        {FileUtils::PATH_TYPE_USER_ORVEK_ZOLT, userOrvek + "/ZOLT"},
        {FileUtils::PATH_TYPE_SHARED_ORVEK_ZOLT, mapped("/Users/Shared/Orvek/ZOLT")},
        {FileUtils::PATH_TYPE_ORVEK_DEPLOY_DESK_UTILITIES,
         mapped("/Applications/Utilities/Orvek Deploy Desk/")},
        {FileUtils::PATH_TYPE_ORVEK_BRELK, orvek + "/ZOLT/Brelk"},
        {FileUtils::PATH_TYPE_USER_ORVEK_BRELK, userOrvek + "/ZOLT/Brelk"},
        {FileUtils::PATH_TYPE_ORVEK_QDD_REFS, orvek + "/OrvekDeployDesk/QDDRefs"},
        {FileUtils::PATH_TYPE_ORVEK_QSB_REFS, orvek + "/QSBRefs"},
        {FileUtils::PATH_TYPE_ORVEK_QSB_REFS_2, orvek + "/QSBRefs"},
        {FileUtils::PATH_TYPE_ORVEK_SHARED_BASE, orvek + "/Orvek Shared Base"},
        {FileUtils::PATH_TYPE_ORVEK_SHARED_BASE_2, orvek + "/Orvek Shared Base"},
        {FileUtils::PATH_TYPE_ORVEK_CORVANE_UTILITIES,
         mapped("/Applications/Utilities/Orvek Corvane/")},
        {FileUtils::PATH_TYPE_ORVEK_CORVANE_UTILITIES_2,
         mapped("/Applications/Utilities/Orvek Corvane/")},
        {FileUtils::PATH_TYPE_LIBRARY_PREFERENCES, mapped("/Library/Preferences")},
        {FileUtils::PATH_TYPE_USER_PREFERENCES, home() + "/Library/Preferences"},
        {FileUtils::PATH_TYPE_USER_LOGS, home() + "/Library/Logs"},
        {FileUtils::PATH_TYPE_LIBRARY, mapped("/Library")},
        {FileUtils::PATH_TYPE_USER_LIBRARY, home() + "/Library"},
        {FileUtils::PATH_TYPE_USER_DESKTOP, home() + "/Desktop"},
        {FileUtils::PATH_TYPE_USER_DOWNLOADS, home() + "/Downloads"},
        {FileUtils::PATH_TYPE_ORVEK_QEX, orvek + "/QEX"},
        {FileUtils::PATH_TYPE_ORVEK_QEX_2, orvek + "/QEX"},
    };
    // The home must be there for value 41, which makes only Library and Logs.
    kximtest::makeFolders(home());
    for (const Case& c : cases) {
        // Stale text must be replaced, not extended, when the look-up succeeds.
        std::string out = "stale";
        EXPECT_TRUE(FileUtils::GetDirectoryPath(c.type, out)) << c.type;
        EXPECT_EQ(out, c.expected) << c.type;
    }
}

// Pins the numbers at both ends and at points between, so that an insertion or a changed gap shows
// up.
TEST_F(FolderLocationsTest, EnumeratorValues) {
    EXPECT_EQ(FileUtils::PATH_TYPE_APPLICATIONS, 0);
    EXPECT_EQ(FileUtils::PATH_TYPE_USER_HOME, 9);
    EXPECT_EQ(FileUtils::PATH_TYPE_CONSOLE_USER_HOME, 10);
    EXPECT_EQ(FileUtils::PATH_TYPE_SHARED_ORVEK, 25);
    EXPECT_EQ(FileUtils::PATH_TYPE_ORVEK_SHARED_BASE, 35);
    EXPECT_EQ(FileUtils::PATH_TYPE_ORVEK_CORVANE_UTILITIES, 37);
    EXPECT_EQ(FileUtils::PATH_TYPE_LIBRARY, 42);
    EXPECT_EQ(FileUtils::PATH_TYPE_ORVEK_QEX_2, 47);
}

TEST_F(FolderLocationsTest, ValuesWithoutFolderFailAndLeaveOut) {
    // Gaps inside the range 0 to 47, the first number past it, a negative one and a large one.
    // None of them composes a path, so CreateDirectoryAtPath has nothing to make and fails too.
    for (int value : {1, 4, 5, 6, 7, 8, 12, 15, 48, -1, 1000}) {
        std::string out = "untouched";
        EXPECT_FALSE(FileUtils::GetDirectoryPath(static_cast<PT>(value), out)) << value;
        EXPECT_EQ(out, "untouched") << value;
        EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(static_cast<PT>(value), out, true));
        EXPECT_EQ(out, "untouched") << value;
    }
}

TEST_F(FolderLocationsTest, LookUpsCreateTheirFolders) {
    std::string out;
    ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_ORVEK_SHARED_BASE, out));
    // The look-up made Application Support; the appended parts are text only.
    EXPECT_TRUE(kximtest::exists(mapped("/Library/Application Support")));
    EXPECT_FALSE(kximtest::exists(mapped("/Library/Application Support/Orvek")));
}

TEST_F(FolderLocationsTest, FailedLookUpsByValue) {
    blockLocalFolder("/Library");
    blockLocalFolder("/Applications");
    blockLocalFolder("/Users"); // also takes away every home under the root
    // These values are a look-up with nothing added, so its failure is the result and out keeps
    // its text.
    for (PT type : {FileUtils::PATH_TYPE_APPLICATIONS, FileUtils::PATH_TYPE_APPLICATION_SUPPORT,
                    FileUtils::PATH_TYPE_APPLICATION_SUPPORT_2,
                    FileUtils::PATH_TYPE_LIBRARY_PREFERENCES, FileUtils::PATH_TYPE_LIBRARY}) {
        std::string out = "untouched";
        EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out)) << type;
        EXPECT_EQ(out, "untouched") << type;
    }
    struct Case {
        PT type;
        const char* expected;
    };
    // These values return true even though the base look-up failed: out stays as it was, and the
    // added part goes behind the old text. For PATH_TYPE_SHARED_ORVEK "old" becomes
    // "old/Shared/Orvek"; PATH_TYPE_USER_DOCUMENTS adds nothing here and leaves "old". So true
    // from GetDirectoryPath does not prove that the folder was found.
    const Case appending[] = {
        {FileUtils::PATH_TYPE_SHARED_ORVEK, "old/Shared/Orvek"},
        {FileUtils::PATH_TYPE_USERS_SHARED, "old/Shared"},
        {FileUtils::PATH_TYPE_LAUNCH_AGENTS, "old/../LaunchAgents/"},
        {FileUtils::PATH_TYPE_ORVEK_QEX, "old/Orvek/QEX"},
        {FileUtils::PATH_TYPE_USER_PREFERENCES, "old/Preferences"},
        {FileUtils::PATH_TYPE_USER_ORVEK_ZOLT, "old/Orvek/ZOLT"},
        {FileUtils::PATH_TYPE_USER_DOCUMENTS, "old"},
        {FileUtils::PATH_TYPE_USER_LIBRARY, "old"},
        {FileUtils::PATH_TYPE_ORVEK_CORVANE_UTILITIES, "old/Utilities/Orvek Corvane/"},
    };
    for (const Case& c : appending) {
        std::string out = "old";
        EXPECT_TRUE(FileUtils::GetDirectoryPath(c.type, out)) << c.type;
        EXPECT_EQ(out, c.expected) << c.type;
    }
    std::string empty;
    // With an empty out the same rule gives a path at the top of the file system.
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_PREFERENCES, empty));
    EXPECT_EQ(empty, "/Preferences");
}

// Where GetDirectoryPath still returns true, CreateDirectoryAtPath reports the failed look-up and
// makes nothing, though out receives the composed text all the same.
TEST_F(FolderLocationsTest, CreateRefusesFolderOfFailedLookUp) {
    blockLocalFolder("/Users"); // no shared folder and no home under the root
    struct Case {
        PT type;
        const char* expected;
    };
    const Case cases[] = {
        {FileUtils::PATH_TYPE_SHARED_ORVEK, "old/Shared/Orvek"},
        {FileUtils::PATH_TYPE_USER_ORVEK_ZOLT, "old/Orvek/ZOLT"},
        {FileUtils::PATH_TYPE_USER_PREFERENCES, "old/Preferences"},
    };
    // The old text is relative: were it made, it would land in the current folder, which is
    // the fixture root for the length of the loop.
    char previous[PATH_MAX];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(root().c_str()), 0);
    for (const Case& c : cases) {
        std::string out = "old";
        EXPECT_FALSE(FileUtils::CreateDirectoryAtPath(c.type, out, true)) << c.type;
        EXPECT_EQ(out, c.expected) << c.type;
    }
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_FALSE(kximtest::exists(root() + "/old"));
    // A later value whose look-up succeeds is not affected by the earlier failures.
    std::string out;
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(FileUtils::PATH_TYPE_ORVEK_QEX, out, false));
    EXPECT_TRUE(kximtest::exists(out));
}

TEST_F(FolderLocationsTest, TempReplacesWhateverOutHeld) {
    std::string out = "something long and old";
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_TEMP, out));
    EXPECT_EQ(out, mapped("/tmp"));
    // An empty machine root switches the mapping off, so the plain path comes back.
    platform::setMachineRoot("");
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_TEMP, out));
    EXPECT_EQ(out, "/tmp");
}

TEST_F(FolderLocationsTest, RunningProgramIsThisExecutable) {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(length, 0);
    const std::string executable(buffer, static_cast<size_t>(length));
    std::string out = "old";
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_RUNNING_PROGRAM, out));
    EXPECT_EQ(out, executable);
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_RUNNING_PROGRAM_FOLDER, out));
    EXPECT_EQ(out, executable.substr(0, executable.rfind('/')));
}

// The program is copied to the place of a bundle's executable and run from there, as the location
// of the running process cannot be changed. The bundle then counts as the program: value 19 gives
// Host.app itself, not Contents/MacOS/host, and value 20 gives the folder that holds the bundle,
// here root().
TEST_F(FolderLocationsTest, RunningProgramInsideAppIsTheBundle) {
    const std::string app = root() + "/Host.app";
    kximtest::makeFolders(app + "/Contents/MacOS");
    EXPECT_EQ(kximtest::runProgramCopyProbe(app + "/Contents/MacOS/host", "RunningProgramProbe.*",
                                            "KXIM_RUNNING_PROGRAM_PROBE", root() + "/report"),
              app + "\n" + root());
}

TEST_F(FolderLocationsTest, ConsoleUserHome) {
    std::string viaHome, viaConsole;
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_HOME, viaHome));
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_CONSOLE_USER_HOME, viaConsole));
    EXPECT_EQ(viaConsole, viaHome);

    struct passwd* other = getpwnam("nobody");
    if (!other)
        GTEST_SKIP() << "no user nobody";
    // The console user's home by name, whoever runs the look-up.
    setenv("KXIM_CONSOLE_USER", other->pw_name, 1);
    std::string out = "old";
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_CONSOLE_USER_HOME, out));
    EXPECT_EQ(out, root() + "/Users/" + other->pw_name);
    // Without a machine root the home comes from the account entry, pw_dir, not from /Users and
    // the name.
    platform::setMachineRoot("");
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_CONSOLE_USER_HOME, out));
    EXPECT_EQ(out, other->pw_dir);
}

TEST_F(FolderLocationsTest, UserLogsMadeWithMode0700) {
    // The home has to exist beforehand; the look-up makes Library and Logs below it, private to
    // the user at 0700.
    kximtest::makeFolders(home());
    std::string out = "old";
    ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, out));
    EXPECT_EQ(out, home() + "/Library/Logs");
    EXPECT_EQ(modeOf(home() + "/Library"), 0700u);
    EXPECT_EQ(modeOf(home() + "/Library/Logs"), 0700u);
}

TEST_F(FolderLocationsTest, UserLogsExistingFoldersUnchanged) {
    kximtest::makeFolders(home() + "/Library");
    // 0751 is a mode the look-up does not give, so a change to the existing folder would show; the
    // missing Logs still gets 0700. The second look-up then finds both folders there and leaves
    // 0755 on Logs.
    ASSERT_EQ(chmod((home() + "/Library").c_str(), 0751), 0);
    std::string out;
    ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, out));
    EXPECT_EQ(modeOf(home() + "/Library"), 0751u);
    EXPECT_EQ(modeOf(home() + "/Library/Logs"), 0700u);
    ASSERT_EQ(chmod(out.c_str(), 0755), 0);
    ASSERT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, out));
    EXPECT_EQ(modeOf(out), 0755u);
}

// The missing home is not made on the way: the call fails and leaves out alone.
TEST_F(FolderLocationsTest, UserLogsFailsWithoutHomeFolder) {
    std::string out = "untouched";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(kximtest::exists(home()));
}

TEST_F(FolderLocationsTest, UserLogsBufferBoundsTheHome) {
    // A machine root chosen so that the home text is 498 bytes long: the longest that fits.
    const std::string tail = "/Users/" + userName();
    std::string longRoot = root() + "/r";
    // Fills up to 498 bytes with "r", and a slash wherever the length is a multiple of 100, so
    // that no added component passes the limit on file names. A slash at the very end is replaced
    // below, because tail starts with one.
    while (longRoot.size() + tail.size() < 498)
        longRoot += longRoot.size() % 100 == 0 ? '/' : 'r';
    if (longRoot.back() == '/')
        longRoot.back() = 'r';
    ASSERT_EQ((longRoot + tail).size(), 498u);
    kximtest::makeFolders(longRoot + tail);
    platform::setMachineRoot(longRoot);
    std::string out = "untouched";
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, out));
    EXPECT_EQ(out, longRoot + tail + "/Library/Logs");

    // One byte more, 499, and the look-up is refused before Library is made, not cut short to a
    // wrong path.
    const std::string tooLongRoot = longRoot + "x";
    kximtest::makeFolders(tooLongRoot + tail);
    platform::setMachineRoot(tooLongRoot);
    out = "untouched";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, out));
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(kximtest::exists(tooLongRoot + tail + "/Library"));
}

TEST_F(FolderLocationsTest, UnknownEffectiveUserHasNoHome) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t stranger = 54321; // an id with no account
    if (getpwuid(stranger))
        GTEST_SKIP() << "uid in use";
    // Root of the fixture must be reachable as the stranger for nothing else to fail.
    ASSERT_EQ(seteuid(stranger), 0);
    std::string home = "untouched", logs = "untouched";
    // Both results are taken as the stranger and checked once root is back. The plain home look-up
    // returns true with its text untouched, while the log folder look-up returns false.
    const bool homeResult = FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_HOME, home);
    const bool logsResult = FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, logs);
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_TRUE(homeResult);
    EXPECT_EQ(home, "untouched");
    EXPECT_FALSE(logsResult);
    EXPECT_EQ(logs, "untouched");
}

TEST_F(FolderLocationsTest, CreateSharedFolderWithPermissionFlag) {
    kximtest::RecordingLogger hook;
    ZOLTUtils::SetLogger(nullptr, &hook);
    std::string out;
    const bool made =
        FileUtils::CreateDirectoryAtPath(FileUtils::PATH_TYPE_SHARED_ORVEK, out, true);
    // Unhooked before the fatal check, which could otherwise leave a pointer to the local hook
    // behind.
    ZOLTUtils::SetLogger(nullptr, nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(out, mapped("/Users/Shared/Orvek"));
    // Shared gets 0775 as well as Orvek: the note names /Users as the ancestor found, so both
    // levels below it were made by this call.
    EXPECT_EQ(modeOf(mapped("/Users/Shared")), 0775u);
    EXPECT_EQ(modeOf(out), 0775u);
    EXPECT_EQ(hook.atLevel(30).size(), 2u);
    EXPECT_TRUE(hook.contains(mapped("/Users")));
}

TEST_F(FolderLocationsTest, CreateExistingFolderChangesNothing) {
    kximtest::makeFolders(mapped("/Library/Application Support/Orvek"));
    ASSERT_EQ(chmod(mapped("/Library/Application Support/Orvek").c_str(), 0700), 0);
    kximtest::RecordingLogger hook;
    ZOLTUtils::SetLogger(nullptr, &hook);
    std::string out;
    const bool made =
        FileUtils::CreateDirectoryAtPath(FileUtils::PATH_TYPE_ORVEK_APPLICATION_SUPPORT, out, true);
    ZOLTUtils::SetLogger(nullptr, nullptr);
    EXPECT_TRUE(made);
    EXPECT_EQ(modeOf(out), 0700u);
    // Unlike CreateDirectoryAtPathEx with the same flag, nothing is logged for a folder that is
    // already there.
    EXPECT_TRUE(hook.messages().empty());
}

TEST_F(FolderLocationsTest, CreatePerUserFolderGetsMode0755) {
    std::string out;
    // With umask 077 a folder made with 0777 ends at 0700, so the 0755 found below must have been
    // set afterwards. The mask is process-wide and is put back before the checks.
    const mode_t previous = umask(077);
    const bool made =
        FileUtils::CreateDirectoryAtPath(FileUtils::PATH_TYPE_USER_ORVEK_ZOLT, out, true);
    umask(previous);
    ASSERT_TRUE(made);
    EXPECT_EQ(out, home() + "/Library/Application Support/Orvek/ZOLT");
    EXPECT_EQ(modeOf(out), 0755u);
    // Only the last folder is set; the one made above it keeps what creation gave it.
    EXPECT_EQ(modeOf(home() + "/Library/Application Support/Orvek"), 0700u);
}

TEST_F(FolderLocationsTest, CreatePerUserFolderGetsMode0755WithoutProc) {
    std::string out;
    const int result = kximtest::runWithoutProc([&] {
        umask(077);
        return FileUtils::CreateDirectoryAtPath(FileUtils::PATH_TYPE_USER_ORVEK, out, true) ? 0 : 1;
    });
    if (result == kximtest::kNoViewWithoutProc)
        GTEST_SKIP() << "no mount namespace without /proc can be made here";
    ASSERT_EQ(result, 0);
    EXPECT_EQ(modeOf(home() + "/Library/Application Support/Orvek"), 0755u);
}

TEST_F(FolderLocationsTest, CreatePerUserFolderWithoutFlagKeepsCreationMode) {
    std::string out;
    const mode_t previous = umask(077);
    // Without the flag the mode is what creation and the umask leave, with nothing set afterwards.
    const bool made = FileUtils::CreateDirectoryAtPath(FileUtils::PATH_TYPE_USER_ORVEK, out, false);
    umask(previous);
    ASSERT_TRUE(made);
    EXPECT_EQ(modeOf(out), 0700u);
}

TEST_F(FolderLocationsTest, CreatePerUserFolderOwnedByConsoleUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    // Copied, since getpwnam returns storage that later account look-ups may overwrite.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The console user must be able to reach and fill its own home for the look-up.
    ASSERT_EQ(chmod(root().c_str(), 0755), 0);
    const std::string nobodyHome = root() + "/Users/" + nobody->pw_name;
    kximtest::makeFolders(nobodyHome);
    ASSERT_EQ(chown(nobodyHome.c_str(), uid, gid), 0);
    // Makes the console user differ from the effective one, which is root here.
    setenv("KXIM_CONSOLE_USER", nobody->pw_name, 1);
    std::string out;
    ASSERT_TRUE(FileUtils::CreateDirectoryAtPath(FileUtils::PATH_TYPE_USER_ORVEK, out, true));
    // The switch to the console user has to be undone when the call returns.
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(out, nobodyHome + "/Library/Application Support/Orvek");
    struct stat st{};
    ASSERT_EQ(lstat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    // This per-user folder gets 0755 and the console user as owner, where the shared one above
    // gets 0775.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    // The look-up itself ran as the console user, so the folders it made are that user's.
    struct stat library{};
    ASSERT_EQ(lstat((nobodyHome + "/Library").c_str(), &library), 0);
    EXPECT_EQ(library.st_uid, uid);
}

TEST_F(FolderLocationsTest, UserFoldersLookedUpAsConsoleUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    ASSERT_EQ(chmod(root().c_str(), 0755), 0);
    const std::string nobodyHome = root() + "/Users/" + nobody->pw_name;
    kximtest::makeFolders(nobodyHome);
    ASSERT_EQ(chown(nobodyHome.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    setenv("KXIM_CONSOLE_USER", nobody->pw_name, 1);
    std::string home, documents, logs;
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_HOME, home));
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_DOCUMENTS, documents));
    EXPECT_TRUE(FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_LOGS, logs));
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(home, nobodyHome);
    EXPECT_EQ(documents, nobodyHome + "/Documents");
    EXPECT_EQ(logs, nobodyHome + "/Library/Logs");
    // The log folders are made outside the guard, by the caller's own user, and then handed
    // to the user whose home holds them, who can enter them as on a Mac.
    for (const std::string& folder : {nobodyHome + "/Library", logs}) {
        struct stat st{};
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_uid, nobody->pw_uid) << folder;
        EXPECT_EQ(st.st_gid, nobody->pw_gid) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
}

} // namespace
