// The user folders of the logging framework: which home, which user, which folders made.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "logging/zolt.h"
#include "support/MachineRootTest.h"

namespace {

// The mask drops the file type bits and keeps the permissions together with the set-id and sticky
// bits. A failed stat is recorded as a test failure, and the zeroed struct then yields mode 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class ZoltUserFolderTest : public kximtest::MachineRootTest {
protected:
    // Homes are expected below the test root, so the real user folders of the machine play no
    // part.
    std::string homeOf(const char* user) { return root() + "/Users/" + user; }
    // Switching users needs root; the suite runs as root in CI.
    bool canSwitchUsers() const { return geteuid() == 0; }
};

TEST_F(ZoltUserFolderTest, WithoutConsoleUserTheEffectiveUsersHomeIsUsed) {
    std::string out = "old";
    ASSERT_TRUE(zolt::getUserFolder(out));
    std::string plain;
    ASSERT_TRUE(zolt::getUserFolderPath(plain));
    EXPECT_EQ(out, plain);
    // rfind with position 0 can match just at the start, which makes this a test for the prefix.
    EXPECT_EQ(out.rfind(root() + "/Users/", 0), 0u) << out;
}

TEST_F(ZoltUserFolderTest, ConsoleUserIsMadeEffectiveForTheLookupOnly) {
    if (!canSwitchUsers()) GTEST_SKIP() << "needs root to switch users";
    // The variable names the console user for the library; acting as that user for the look-up is
    // what needs root.
    setenv("KXIM_CONSOLE_USER", "nobody", 1);
    std::string out;
    ASSERT_TRUE(zolt::getUserFolder(out));
    EXPECT_EQ(out, homeOf("nobody"));
    // A switch left in place would make the rest of the process run as the console user.
    EXPECT_EQ(geteuid(), 0u) << "the previous effective user is back";
}

TEST_F(ZoltUserFolderTest, ConsoleUserWhoIsAlreadyEffectiveSwitchesNothing) {
    setenv("KXIM_CONSOLE_USER", "root", 1);
    if (geteuid() != 0) GTEST_SKIP() << "runs as root";
    std::string out;
    ASSERT_TRUE(zolt::getUserFolder(out));
    EXPECT_EQ(out, homeOf("root"));
}

TEST_F(ZoltUserFolderTest, RefusedSwitchFailsAndLeavesTheOutputAlone) {
    if (!canSwitchUsers()) GTEST_SKIP() << "needs root to drop to another user";
    setenv("KXIM_CONSOLE_USER", "daemon", 1);
    // Acting as nobody, the process may not become daemon.
    ASSERT_EQ(seteuid(65534), 0);
    std::string out = "untouched";
    // The results are stored and checked further down, because the process is still acting as
    // another user here.
    bool ok = zolt::getUserFolder(out);
    std::string temp = "untouched";
    bool tempOk = zolt::getTempPath(temp);
    // Root comes back before the results are judged, so a failed check cannot leave later tests
    // running as the other user. This works because seteuid changes the effective id and leaves
    // the saved one at root.
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, "untouched");
    EXPECT_FALSE(tempOk);
    EXPECT_EQ(temp, "untouched");
}

TEST_F(ZoltUserFolderTest, TempPathMakesPrivateLibraryAndLogsFolders) {
    std::string home;
    ASSERT_TRUE(zolt::getUserFolderPath(home));
    // The home has to exist beforehand, since getTempPath creates just the two folders below it.
    kximtest::makeFolders(home);
    std::string out;
    ASSERT_TRUE(zolt::getTempPath(out));
    EXPECT_EQ(out, home + "/Library/Logs");
    // Both new levels are closed to group and others, not just the innermost one.
    EXPECT_EQ(modeOf(home + "/Library"), 0700u);
    EXPECT_EQ(modeOf(home + "/Library/Logs"), 0700u);
}

TEST_F(ZoltUserFolderTest, ExistingFoldersKeepTheirMode) {
    std::string home;
    ASSERT_TRUE(zolt::getUserFolderPath(home));
    kximtest::makeFolders(home + "/Library/Logs");
    // The modes are set explicitly so that the umask has no say. They differ from 0700 and from
    // each other, so a reset of either folder would show.
    ASSERT_EQ(::chmod((home + "/Library").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((home + "/Library/Logs").c_str(), 0751), 0);
    std::string out;
    ASSERT_TRUE(zolt::getTempPath(out));
    ASSERT_TRUE(zolt::getMarkerLogsPath(out));
    EXPECT_EQ(out, home + "/Library/Logs");
    EXPECT_EQ(modeOf(home + "/Library"), 0755u);
    EXPECT_EQ(modeOf(home + "/Library/Logs"), 0751u);
}

TEST_F(ZoltUserFolderTest, MissingHomeFailsWithoutOutput) {
    // The home itself is never created: only its Library and Logs folders are.
    std::string out = "untouched";
    // Nothing has made the home here, so both calls must fail, and the shared text shows that
    // neither of them wrote to it.
    EXPECT_FALSE(zolt::getTempPath(out));
    EXPECT_FALSE(zolt::getMarkerLogsPath(out));
    EXPECT_EQ(out, "untouched");
}

TEST_F(ZoltUserFolderTest, MarkerLogsPathUsesTheConsoleUsersHome) {
    if (!canSwitchUsers()) GTEST_SKIP() << "needs a second user";
    setenv("KXIM_CONSOLE_USER", "nobody", 1);
    kximtest::makeFolders(homeOf("nobody"));
    std::string out;
    ASSERT_TRUE(zolt::getMarkerLogsPath(out));
    EXPECT_EQ(out, homeOf("nobody") + "/Library/Logs");
    // Made by the effective user of the moment, not switched.
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    // The console user decides whose home is used but not who owns the folders: with root as
    // effective user they belong to root, although they lie in the home of nobody.
    EXPECT_EQ(info.st_uid, geteuid());
}

TEST_F(ZoltUserFolderTest, FoldersMadeInAUsersHomeBelongToThatUser) {
    if (!canSwitchUsers()) GTEST_SKIP() << "needs root to make folders for another user";
    struct passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    // Run as root, as an installer is: the console user's home is theirs, the folders made in
    // it become theirs too, and they can still enter their own Library folder.
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    setenv("KXIM_CONSOLE_USER", "nobody", 1);
    const std::string home = homeOf("nobody");
    kximtest::makeFolders(home);
    ASSERT_EQ(::chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    for (bool (*logsPath)(std::string&) : {zolt::getTempPath, zolt::getMarkerLogsPath}) {
        std::string out;
        ASSERT_TRUE(logsPath(out));
        EXPECT_EQ(out, home + "/Library/Logs");
        for (const std::string& folder : {home + "/Library", out}) {
            struct stat info {};
            ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
            EXPECT_EQ(info.st_uid, nobody->pw_uid) << folder;
            EXPECT_EQ(info.st_gid, nobody->pw_gid) << folder;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
        }
        kximtest::removeTree(home + "/Library");
    }
    EXPECT_EQ(geteuid(), 0u);
}

TEST_F(ZoltUserFolderTest, UnknownConsoleUserFallsBackToTheLoggedInUser) {
    setenv("KXIM_CONSOLE_USER", "no-such-user-kxim", 1);
    std::string home;
    // The fallback is the home that getUserFolderPath finds without regard to the console user.
    ASSERT_TRUE(zolt::getUserFolderPath(home));
    kximtest::makeFolders(home);
    std::string out;
    ASSERT_TRUE(zolt::getMarkerLogsPath(out));
    EXPECT_EQ(out, home + "/Library/Logs");
}

TEST_F(ZoltUserFolderTest, EmptyHomeUsesTheLibraryOfTheSystemVolume) {
    if (!canSwitchUsers()) GTEST_SKIP() << "needs root to act as a user without a home";
    // A user the system does not know has no home: the look-up succeeds with an empty text.
    ASSERT_EQ(::chmod(root().c_str(), 0777), 0);
    ASSERT_EQ(seteuid(54321), 0);
    std::string out;
    bool ok = zolt::getTempPath(out);
    // Back to root before the checks, so a failure does not leave the process under the unknown
    // id.
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_TRUE(ok);
    // Without a home the path starts at the mapped root of the volume, and the folders made there
    // get the same private mode.
    EXPECT_EQ(out, mapped("/Library/Logs"));
    EXPECT_EQ(modeOf(mapped("/Library")), 0700u);
}

TEST_F(ZoltUserFolderTest, OperatingSystemVersionComesFromTheSystemVersionFile) {
    kximtest::writeFile(root() + "/System/Library/CoreServices/SystemVersion.plist",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        "<key>ProductVersion</key><string>10.5.8</string></dict></plist>\n");
    // The starting values of -1 cannot come from the file, so a number that was not filled in
    // would show.
    int major = -1, minor = -1, patch = -1;
    ASSERT_TRUE(zolt::utilGetCurrentOSVersion(major, minor, patch));
    EXPECT_EQ(major, 10);
    EXPECT_EQ(minor, 5);
    EXPECT_EQ(patch, 8);
}

} // namespace
