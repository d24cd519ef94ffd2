#include "platform/Users.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/MachineRoot.h"
#include "support/MachineRootTest.h"

namespace {

class UsersTest : public kximtest::MachineRootTest {};

TEST_F(UsersTest, ConsoleUserFromEnvironmentName) {
    struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    setenv("KXIM_CONSOLE_USER", entry->pw_name, 1);
    platform::ConsoleUser user;
    ASSERT_TRUE(platform::consoleUser(user));
    EXPECT_EQ(user.name, entry->pw_name);
    EXPECT_EQ(user.uid, entry->pw_uid);
    EXPECT_EQ(user.gid, entry->pw_gid);
}

TEST_F(UsersTest, NoConsoleUserForEmptyOrUnknownName) {
    platform::ConsoleUser user;
    user.name = "untouched";
    EXPECT_FALSE(platform::consoleUser(user)); // the fixture sets it empty
    setenv("KXIM_CONSOLE_USER", "no-such-user-kxim", 1);
    EXPECT_FALSE(platform::consoleUser(user));
    setenv("KXIM_CONSOLE_USER", "bad \"name\" \xFF", 1);
    EXPECT_FALSE(platform::consoleUser(user));
    // None of the three failed lookups may write to the out parameter, so the name set beforehand
    // is still there.
    EXPECT_EQ(user.name, "untouched");
}

// The answer must not be cached: within one process it goes from none to root and back to none as
// the variable changes.
TEST_F(UsersTest, ConsoleUserIsReadAtEachLookUp) {
    platform::ConsoleUser user;
    EXPECT_FALSE(platform::consoleUser(user));
    setenv("KXIM_CONSOLE_USER", "root", 1);
    ASSERT_TRUE(platform::consoleUser(user));
    EXPECT_EQ(user.uid, 0u);
    setenv("KXIM_CONSOLE_USER", "", 1);
    EXPECT_FALSE(platform::consoleUser(user));
}

TEST(SeatFile, ActiveUidParsing) {
    struct Case {
        const char* content;
        bool found;
        uid_t uid;
    };
    const Case cases[] = {
        {"# This is private data.\nIS_SEAT0=1\nACTIVE=c2\nACTIVE_UID=1000\nUIDS=1000\n", true,
         1000},
        {"ACTIVE_UID=0", true, 0},
        {"IS_SEAT0=1\nUIDS=1000\n", false, 0},
        {"ACTIVE_UID=\n", false, 0},
        {"ACTIVE_UID=12x\n", false, 0},
        {"ACTIVE_UID=-1\n", false, 0},
        {"ACTIVE_UID=99999999999999999999\n", false, 0},
        // (uid_t)-1 stands for "no user" in the set-id calls, so it names none here either.
        {"ACTIVE_UID=4294967295\n", false, 0},
        {"ACTIVE_UID=4294967294\n", true, 4294967294u},
        {"ACTIVE_UID=4294967296\n", false, 0}, // would wrap to 0, root
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uid_t uid = 77;
        EXPECT_EQ(platform::parseSeatActiveUid(c.content, uid), c.found) << c.content;
        EXPECT_EQ(uid, c.found ? c.uid : 77u) << c.content;
    }
}

TEST_F(UsersTest, HomesUnderRootAreUsersFolder) {
    struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    // Copied because getpwuid returns static storage that a later passwd lookup may overwrite.
    const std::string name = entry->pw_name;
    EXPECT_EQ(platform::homeDirectory(), root() + "/Users/" + name);
    EXPECT_EQ(platform::homeDirectoryForUser(name), root() + "/Users/" + name);
    EXPECT_EQ(platform::homeDirectoryForUser("no-such-user-kxim"), "");
    EXPECT_EQ(platform::homeDirectoryForUser(""), "");
}

TEST_F(UsersTest, HomesWithoutRootArePasswdHomes) {
    // Only the platform setting is cleared; the fixture keeps its own copy of the path, so
    // TearDown still removes the folder.
    platform::setMachineRoot("");
    struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::homeDirectory(), entry->pw_dir);
    EXPECT_EQ(platform::homeDirectoryForUser(entry->pw_name), entry->pw_dir);
}

TEST_F(UsersTest, SwitchingEffectiveUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const uid_t nobodyUid = nobody->pw_uid;
    ASSERT_TRUE(platform::setEffectiveUserId(nobodyUid));
    // Results are kept in locals and checked once root is back, so a mismatch is not reported
    // while the process still runs as nobody.
    const uid_t switched = platform::effectiveUserId();
    // As nobody, becoming someone else is refused and changes nothing.
    std::string error;
    const bool refused = !platform::setEffectiveUserId(1, &error);
    ASSERT_TRUE(platform::setEffectiveUserId(0));
    EXPECT_EQ(switched, nobodyUid);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(platform::effectiveUserId(), 0u);
}

} // namespace
