#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace {

using ZOLTUtils::FileUtils;

class ProtectedFoldersTest : public kximtest::MachineRootTest {
protected:
    // The hook is removed before its shared record is cleared, so nothing can be added in between,
    // and the base fixture is taken down last. Without this, a hook set in one test would still
    // receive messages in the next.
    void TearDown() override {
        ZOLTUtils::SetLogger(nullptr, nullptr);
        kximtest::recordedByLogFunction().clear();
        MachineRootTest::TearDown();
    }
    // Asks FileUtils at each call instead of caching, so the answer follows whichever user the
    // lookup selects at that moment.
    std::string home() {
        std::string path;
        FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_HOME, path);
        return path;
    }
    kximtest::RecordingLogger logger;
};

TEST_F(ProtectedFoldersTest, ListIsAppendedInOrderAndMapped) {
    // The two entries already present show that the call appends and doesn't clear the list. It
    // adds 14 entries: 13 fixed folders, then the home folder as the last one.
    std::vector<std::string> list = {"first", "second"};
    EXPECT_TRUE(FileUtils::GetOrvekSpecialPaths(list));
    const std::vector<std::string> expected = {
        "first",
        "second",
        mapped("/Applications"),
        mapped("/Library"),
        mapped("/Library/Application Support"),
        mapped("/Library/Preferences"),
        mapped("/System"),
        mapped("/Users"),
        mapped("/usr"),
        mapped("/var"),
        mapped("/bin"),
        mapped("/sbin"),
        mapped("/etc"),
        mapped("/private"),
        mapped("/usr/local"),
        home(),
    };
    EXPECT_EQ(expected, list);
}

TEST_F(ProtectedFoldersTest, SpecialPathTest) {
    const std::string homeFolder = home();
    // With an empty home the row for a folder inside it would quietly become plain "/Documents",
    // so the test stops here.
    ASSERT_FALSE(homeFolder.empty());
    struct Case {
        const char* name;
        std::string path;
        bool special;
        // Null selects the usual "System path" wording, which is built from the row's path further
        // down.
        const char* message;
    };
    // Matching is exact in case, so "/users" is not special. List entries are mapped, so a bare
    // "/Users" doesn't match either, while "/" is recognized as a volume root without being in the
    // list.
    const std::vector<Case> cases = {
        {"volume root", "/", true, "Path / is a special path: Volume Root"},
        {"listed folder", mapped("/Users"), true, nullptr},
        {"nested listed folder", mapped("/Library/Application Support"), true, nullptr},
        {"other case", mapped("/users"), false, nullptr},
        {"unmapped Mac path", "/Users", false, nullptr},
        {"login user's home", homeFolder, true, nullptr},
        {"inside the home", homeFolder + "/Documents", false, nullptr},
        {"ordinary folder", mapped("/Users/Shared/Orvek"), false, nullptr},
    };
    for (const Case& c : cases) {
        logger.clear();
        EXPECT_EQ(c.special, FileUtils::IsOSSpecialPath(c.path, &logger)) << c.name;
        // Both entry points must agree. This one gets no logger, so the single message expected
        // below can come only from the call before it.
        EXPECT_EQ(c.special, FileUtils::IsOrvekSpecialPath(c.path, nullptr)) << c.name;
        const auto messages = logger.messages();
        if (!c.special) {
            EXPECT_TRUE(messages.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(1u, messages.size()) << c.name;
        EXPECT_EQ(40, messages[0].level);
        EXPECT_EQ("FileUtils", messages[0].extra2);
        const std::string expected =
            c.message ? c.message : "Path " + c.path + " is a special path: System path";
        EXPECT_EQ(expected, messages[0].text) << c.name;
    }
}

// Every spelling that reaches a protected folder or a volume root is refused; the message
// names the path as it was given.
TEST_F(ProtectedFoldersTest, EverySpellingOfAProtectedFolderIsSpecial) {
    kximtest::makeFolders(mapped("/Applications/Tool.app"));
    kximtest::makeFolders(mapped("/Library/Application Support/Orvek"));
    kximtest::makeFolders(root() + "/plain/inner");
    ASSERT_EQ(0, symlink(root().c_str(), (root() + "/toRoot").c_str()));
    ASSERT_EQ(0, symlink(mapped("/Library").c_str(), (root() + "/toLibrary").c_str()));
    ASSERT_EQ(0, symlink("../..", (root() + "/plain/inner/up").c_str()));
    ASSERT_EQ(0, symlink(mapped("/absent").c_str(), (root() + "/dangling").c_str()));
    ASSERT_EQ(0, symlink("/", (root() + "/toSlash").c_str()));
    struct Case {
        const char* name;
        std::string path;
        bool special;
    };
    const std::string apps = mapped("/Applications");
    std::vector<Case> cases = {
        {"trailing separator", apps + "/", true},
        {"two trailing separators", apps + "//", true},
        {"trailing dot", apps + "/.", true},
        {"doubled separator inside", root() + "//Applications", true},
        {"dot inside", root() + "/./Applications", true},
        {"up from an existing folder", root() + "/plain/../Applications", true},
        {"up from a missing folder", root() + "/x/../Applications", true},
        {"up from inside it", apps + "/Tool.app/..", true},
        {"up from a missing folder inside it", apps + "/missing/..", true},
        {"through a linked parent", root() + "/toRoot/Applications", true},
        {"through a linked parent, trailing separator", root() + "/toRoot/Applications/", true},
        {"nested folder through a linked parent", root() + "/toLibrary/Application Support",
         true},
        {"through a relative link", root() + "/plain/inner/up/Library", true},
        // A link is only a link: removing it leaves the folder alone. With a separator, "."
        // or ".." after it the removal would go through the link into the folder itself.
        {"a link to a protected folder", root() + "/toLibrary", false},
        {"a link to a protected folder, trailing separator", root() + "/toLibrary/", true},
        {"a link to a protected folder, trailing dot", root() + "/toLibrary/.", true},
        {"a link to the volume root", root() + "/toSlash", false},
        {"a link to the volume root, trailing separator", root() + "/toSlash/", true},
        {"cut off at a NUL byte", apps + std::string(1, '\0') + "/Tool.app", true},
        {"volume root with trailing dot", "/.", true},
        {"volume root doubled", "//", true},
        {"volume root from below", "/usr/..", true},
        {"volume root from a missing folder", "/kxim-absent-folder/..", true},
        {"folder inside, trailing separator", apps + "/Tool.app/", false},
        {"folder inside, through a linked parent", root() + "/toRoot/Applications/Tool.app",
         false},
        {"missing folder inside", apps + "/missing", false},
        {"other case, trailing separator", mapped("/applications") + "/", false},
        {"through a dangling link", root() + "/dangling/..", false},
        {"ordinary folder, trailing separator", root() + "/plain/", false},
    };
    // The root of a volume other than "/", where the system has one mounted.
    if (FileUtils::IsVolumeRoot("/proc", nullptr)) {
        cases.push_back({"other volume root, trailing separator", "/proc/", true});
        cases.push_back({"other volume root from inside", "/proc/self/..", true});
    }
    for (const Case& c : cases) {
        logger.clear();
        EXPECT_EQ(c.special, FileUtils::IsOSSpecialPath(c.path, &logger)) << c.name;
        const auto messages = logger.messages();
        if (!c.special) {
            EXPECT_TRUE(messages.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(1u, messages.size()) << c.name;
        EXPECT_EQ(40, messages[0].level) << c.name;
        EXPECT_NE(std::string::npos, messages[0].text.find(c.path.c_str())) << c.name;
    }
}

TEST_F(ProtectedFoldersTest, MachineRootReachedThroughALink) {
    const std::string real = root() + "/real";
    kximtest::makeFolders(real + "/Library/Keep");
    const std::string alias = root() + "/alias";
    ASSERT_EQ(0, symlink(real.c_str(), alias.c_str()));
    // The list is now spelled through the link, while two of the three calls use the real path.
    // Comparing text alone would miss those, so both sides have to be resolved.
    platform::setMachineRoot(alias);
    const bool byAlias = FileUtils::IsOSSpecialPath(alias + "/Library/", nullptr);
    const bool byRealPath = FileUtils::IsOSSpecialPath(real + "/Library", nullptr);
    const bool removed =
        FileUtils::DeleteDirectoryAtPath(real + "/Library/.", true, true, nullptr, false, true);
    // Results were stored first, so the fixture's own root is back in place before the checks and
    // TearDown run.
    platform::setMachineRoot(root());
    EXPECT_TRUE(byAlias);
    EXPECT_TRUE(byRealPath);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(kximtest::exists(real + "/Library/Keep"));
}

TEST_F(ProtectedFoldersTest, RelativeSpellingIsTakenFromTheWorkingFolder) {
    kximtest::makeFolders(mapped("/Users/Shared"));
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    // The working folder belongs to the process, so answers are stored and the folder is restored
    // before they are checked. From Users/Shared, ".." is Users and "../../Library/" is Library,
    // both listed; "." is Shared itself, which is not.
    ASSERT_EQ(0, chdir(mapped("/Users/Shared").c_str()));
    const bool parent = FileUtils::IsOSSpecialPath("..", nullptr);
    const bool sibling = FileUtils::IsOSSpecialPath("../../Library/", nullptr);
    const bool here = FileUtils::IsOSSpecialPath(".", nullptr);
    ASSERT_EQ(0, chdir(previous));
    EXPECT_TRUE(parent);
    EXPECT_TRUE(sibling);
    EXPECT_FALSE(here);
}

TEST_F(ProtectedFoldersTest, UsersEntryWithoutAMachineRootHoldsThePasswdHomes) {
    // The parents of the ordinary users' homes, as the passwd file gives them.
    std::vector<std::string> parents;
    std::ifstream passwd("/etc/passwd");
    std::string line;
    while (std::getline(passwd, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, ':'))
            fields.push_back(field);
        if (fields.size() >= 6 && std::atol(fields[2].c_str()) >= 1000 && fields[2] != "65534" &&
            fields[5].rfind('/') != std::string::npos && fields[5].rfind('/') > 0)
            parents.push_back(fields[5].substr(0, fields[5].rfind('/')));
    }
    platform::setMachineRoot("");
    std::vector<std::string> list;
    FileUtils::GetOrvekSpecialPaths(list);
    const bool special = list.size() > 5 && FileUtils::IsOSSpecialPath(list[5], nullptr);
    platform::setMachineRoot(root());
    ASSERT_EQ(14u, list.size());
    if (parents.empty())
        EXPECT_EQ("/home", list[5]);
    else
        EXPECT_NE(parents.end(), std::find(parents.begin(), parents.end(), list[5])) << list[5];
    EXPECT_TRUE(special);
    // Under a machine root the Mac's folder stays.
    list.clear();
    FileUtils::GetOrvekSpecialPaths(list);
    EXPECT_EQ(mapped("/Users"), list[5]);
}

TEST_F(ProtectedFoldersTest, HomeEntryIsTheConsoleUsersHome) {
    if (geteuid() != 0)
        GTEST_SKIP() << "looking up another user's home needs root";
    // Selects the user whose home ends the list. The variable outlives the test, so it is reset
    // before the first ASSERT, which would return early on failure.
    setenv("KXIM_CONSOLE_USER", "nobody", 1);
    std::vector<std::string> list;
    FileUtils::GetOrvekSpecialPaths(list);
    const bool special = FileUtils::IsOSSpecialPath(mapped("/Users/nobody"), nullptr);
    // Read after both calls, so it would reveal a lookup that left the process running as another
    // user.
    const uid_t after = geteuid();
    setenv("KXIM_CONSOLE_USER", "", 1);
    ASSERT_EQ(14u, list.size());
    EXPECT_EQ(mapped("/Users/nobody"), list.back());
    EXPECT_TRUE(special);
    EXPECT_EQ(0u, after) << "the guard gives the effective user back";
}

class GuardedDeleteTest : public ProtectedFoldersTest {};

TEST_F(GuardedDeleteTest, RefusesSpecialPathsWhenAsked) {
    kximtest::makeFolders(mapped("/Library/Keep"));
    // The cast to void* drops the function's signature, so the compiler can't check it against
    // what the module calls. TearDown removes the hook.
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), nullptr);
    // A refusal yields two messages on two routes: the delete call reports the skip to the given
    // logger, and the inner path test reports its reason through the hook. The counts of one on
    // each side keep the routes apart.
    EXPECT_FALSE(
        FileUtils::DeleteDirectoryAtPath(mapped("/Library"), true, true, &logger, true, true));
    EXPECT_TRUE(kximtest::exists(mapped("/Library/Keep")));
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ(40, logger.messages()[0].level);
    EXPECT_EQ("Directory to delete: " + mapped("/Library") + " is a special path, skipping.",
              logger.messages()[0].text);
    // The test itself was given no logger: its message took the module-wide hook.
    const auto hooked = kximtest::recordedByLogFunction().messages();
    ASSERT_EQ(1u, hooked.size());
    EXPECT_EQ("Path " + mapped("/Library") + " is a special path: System path", hooked[0].text);
    EXPECT_EQ("ZOLTUtils", hooked[0].extra1);
}

TEST_F(GuardedDeleteTest, NeverRemovesVolumeRootOrHome) {
    std::vector<std::string> unused;
    // "/" is passed as it stands, not through mapped(), so the third and last flags must stay true
    // in this call.
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("/", unused, true, true, &logger, true, true));
    const std::string homeFolder = home();
    // Gives the recursive call something to lose, so the check that Documents still exists has
    // meaning.
    kximtest::makeFolders(homeFolder + "/Documents");
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(homeFolder, true, true, &logger, true, true));
    EXPECT_TRUE(kximtest::exists(homeFolder + "/Documents"));
    EXPECT_TRUE(unused.empty());
}

TEST_F(GuardedDeleteTest, NoSpellingRemovesAProtectedFolder) {
    kximtest::makeFolders(mapped("/Applications/Tool.app"));
    kximtest::makeFolders(mapped("/Users"));
    ASSERT_EQ(0, symlink(root().c_str(), (root() + "/toRoot").c_str()));
    const std::vector<std::string> spellings = {
        mapped("/Applications/"),
        root() + "/x/../Applications",
        mapped("/Applications/."),
        root() + "/toRoot/Applications",
        mapped("/Users/"),
    };
    for (const std::string& path : spellings) {
        // Refusal must come before the choice of removal mode. Without the guard, the
        // non-recursive pass could remove an empty folder such as Users. The message repeats the
        // spelling as given, not the resolved path.
        for (bool recursive : {true, false}) {
            logger.clear();
            EXPECT_FALSE(
                FileUtils::DeleteDirectoryAtPath(path, recursive, true, &logger, true, true))
                << path;
            ASSERT_EQ(1u, logger.messages().size()) << path;
            EXPECT_EQ("Directory to delete: " + path + " is a special path, skipping.",
                      logger.messages()[0].text);
        }
    }
    EXPECT_TRUE(kximtest::exists(mapped("/Applications/Tool.app")));
    EXPECT_TRUE(kximtest::exists(mapped("/Users")));
}

TEST_F(GuardedDeleteTest, CheckOffDoesNotProtect) {
    kximtest::makeFolders(mapped("/Library/Sub"));
    // The third and last flags are both false here, while the refusing tests pass true for both. A
    // listed folder is then removed like any other, without a message.
    EXPECT_TRUE(
        FileUtils::DeleteDirectoryAtPath(mapped("/Library"), true, false, &logger, false, false));
    EXPECT_FALSE(kximtest::exists(mapped("/Library")));
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(GuardedDeleteTest, NonRecursiveRemovesOnlyEmptyFolders) {
    const std::string withStore = root() + "/withStore";
    // Even a lone .DS_Store makes the folder count as non-empty. The call returns false and logs
    // nothing, although success messages are switched on.
    kximtest::writeFile(withStore + "/.DS_Store", "");
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(withStore, false, false, &logger, true, true));
    EXPECT_TRUE(kximtest::exists(withStore + "/.DS_Store"));
    EXPECT_TRUE(logger.messages().empty());

    const std::string empty = root() + "/empty";
    kximtest::makeFolders(empty);
    EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(empty, false, false, &logger, true, true));
    EXPECT_FALSE(kximtest::exists(empty));
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ(30, logger.messages()[0].level);
    EXPECT_EQ("Successfully deleted directory from path: " + empty + ". Recursive: 0",
              logger.messages()[0].text);
}

TEST_F(GuardedDeleteTest, RecursiveRemovesTree) {
    const std::string tree = root() + "/tree";
    kximtest::writeFile(tree + "/a/b/c.txt", "c");
    EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(tree, true, false, &logger, true, true));
    EXPECT_FALSE(kximtest::exists(tree));
    // One message covers the whole tree, not one per removed item.
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ("Successfully deleted directory from path: " + tree + ". Recursive: 1",
              logger.messages()[0].text);

    // The tree is gone by now, so writeFile has to create the folder again along with the file.
    kximtest::writeFile(tree + "/x", "x");
    logger.clear();
    // The fifth flag is false, which silences the success message but doesn't change the removal.
    EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(tree, true, false, &logger, false, true));
    EXPECT_TRUE(logger.messages().empty());
}

TEST_F(GuardedDeleteTest, LinkedFolderLosesOnlyTheLink) {
    const std::string target = root() + "/target";
    kximtest::writeFile(target + "/keep", "k");
    ASSERT_EQ(0, symlink(target.c_str(), (root() + "/link").c_str()));
    // Recursion must stop at the link: following it would empty the target and lose "keep".
    EXPECT_TRUE(
        FileUtils::DeleteDirectoryAtPath(root() + "/link", true, false, &logger, false, true));
    EXPECT_FALSE(kximtest::exists(root() + "/link"));
    EXPECT_EQ("k", kximtest::readFile(target + "/keep"));
}

TEST_F(GuardedDeleteTest, LinkToAProtectedFolderLosesOnlyTheLink) {
    kximtest::writeFile(mapped("/Library/Keep/file"), "k");
    kximtest::writeFile(mapped("/Users/Shared/file"), "s");
    ASSERT_EQ(0, symlink(mapped("/Library").c_str(), (root() + "/toLibrary").c_str()));
    ASSERT_EQ(0, symlink("Users", (root() + "/toUsers").c_str()));
    for (const char* name : {"/toLibrary", "/toUsers"}) {
        logger.clear();
        EXPECT_TRUE(
            FileUtils::DeleteDirectoryAtPath(root() + name, true, true, &logger, true, true))
            << name;
        EXPECT_FALSE(kximtest::exists(root() + name)) << name;
        EXPECT_EQ(std::vector<std::string>{"Successfully deleted directory from path: " +
                                           root() + name + ". Recursive: 1"},
                  logger.texts());
    }
    EXPECT_EQ("k", kximtest::readFile(mapped("/Library/Keep/file")));
    EXPECT_EQ("s", kximtest::readFile(mapped("/Users/Shared/file")));
}

TEST_F(GuardedDeleteTest, NonRecursiveOnLinkToEmptyFolderRemovesTheLink) {
    kximtest::makeFolders(root() + "/emptyTarget");
    ASSERT_EQ(0, symlink((root() + "/emptyTarget").c_str(), (root() + "/link").c_str()));
    // POSIX rmdir fails on a link, even one that leads to an empty folder, so the link needs to be
    // removed as a file; the target stays.
    EXPECT_TRUE(
        FileUtils::DeleteDirectoryAtPath(root() + "/link", false, false, &logger, false, true));
    EXPECT_FALSE(kximtest::exists(root() + "/link"));
    EXPECT_TRUE(kximtest::exists(root() + "/emptyTarget"));
}

TEST_F(GuardedDeleteTest, NonRecursiveOnAFileRemovesIt) {
    kximtest::writeFile(root() + "/file", "f");
    EXPECT_TRUE(
        FileUtils::DeleteDirectoryAtPath(root() + "/file", false, false, &logger, false, true));
    EXPECT_FALSE(kximtest::exists(root() + "/file"));
}

TEST_F(GuardedDeleteTest, FailuresAreReported) {
    // Empty input fails silently, unlike the absent folder below, which produces a message.
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("", true, false, &logger, true, true));
    EXPECT_TRUE(logger.messages().empty());

    EXPECT_FALSE(
        FileUtils::DeleteDirectoryAtPath(root() + "/absent", false, false, &logger, true, true));
    ASSERT_EQ(1u, logger.messages().size());
    EXPECT_EQ(40, logger.messages()[0].level);
    // The recorder keeps the raw format beside the finished text. Checking that the text is longer
    // than the prefix proves an error description was filled in, without tying the test to wording
    // that varies between systems.
    EXPECT_EQ("Failed to remove file. Error: %s", logger.messages()[0].format);
    EXPECT_GT(logger.messages()[0].text.size(),
              std::string("Failed to remove file. Error: ").size());
}

} // namespace
