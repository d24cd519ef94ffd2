/*
 * Exercises the file and folder helpers of FileUtils on a real tree below the fixture's root(),
 * checking return values, what is left on disk and what was logged. A test builds its files,
 * folders and links, calls the helper, then looks at the outcome with PathExists, kximtest::exists
 * or lstat. Log messages arrive either in a RecordingLogger passed to the call or, when none is
 * passed, in the hook set by ZOLTUtils::SetLogger. That hook outlives the call, so it is set back
 * to null before the test goes on.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace {

using ZOLTUtils::FileUtils;

class FileOperationsTest : public kximtest::MachineRootTest {
protected:
    std::string path(const std::string& relative) const { return root() + "/" + relative; }
    // symlink() stores the target text without looking at it, which is how the tests get dangling
    // links and loops. ASSERT_EQ leaves just this helper, not the calling test.
    void link(const std::string& target, const std::string& at) {
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
    }
    // lstat describes a link itself, not what it points at. If it fails, the check is reported and
    // the zeroed struct comes back, so mode and owner read as 0.
    struct stat statOf(const std::string& item) {
        struct stat st{};
        EXPECT_EQ(lstat(item.c_str(), &st), 0) << item;
        return st;
    }
};

TEST_F(FileOperationsTest, PathExistsFollowsLinks) {
    kximtest::writeFile(path("file"), "x");
    kximtest::makeFolders(path("folder"));
    link(path("missing"), path("dangling"));
    link(path("folder"), path("folderLink"));
    struct Case {
        const char* name;
        bool exists;
        bool folder;
    };
    const Case cases[] = {
        {"file", true, false},       {"folder", true, true},   {"folderLink", true, true},
        {"dangling", false, false},  {"missing", false, false},
    };
    for (const Case& c : cases) {
        // Starts at the opposite of the expected value, so a call that left the flag alone would
        // be caught. For "missing" it starts true and has to come back false.
        bool isFolder = !c.folder;
        EXPECT_EQ(FileUtils::PathExists(path(c.name)), c.exists) << c.name;
        EXPECT_EQ(FileUtils::PathExists(path(c.name), isFolder), c.exists) << c.name;
        EXPECT_EQ(isFolder, c.folder) << c.name;
    }
    bool isFolder = true;
    EXPECT_FALSE(FileUtils::PathExists("", isFolder));
    EXPECT_FALSE(isFolder);
    EXPECT_FALSE(FileUtils::PathExists(std::string(PATH_MAX + 10, 'a')));
}

// A folder counts as empty when it holds nothing or just a .DS_Store, the file the macOS Finder
// leaves behind. Another entry, hidden or not, makes it non-empty.
TEST_F(FileOperationsTest, DirectoryEmptiness) {
    kximtest::makeFolders(path("empty"));
    kximtest::writeFile(path("dsOnly/.DS_Store"), "");
    kximtest::writeFile(path("dsAndMore/.DS_Store"), "");
    kximtest::writeFile(path("dsAndMore/other"), "");
    kximtest::writeFile(path("hidden/.hidden"), "");
    kximtest::writeFile(path("file"), "x");
    // Begins with the ignored name but is longer, so a comparison by prefix would wrongly call
    // this folder empty.
    kximtest::makeFolders(path("withFolder/.DS_Store_not"));
    EXPECT_TRUE(FileUtils::isDirectoryEmpty(path("empty")));
    EXPECT_TRUE(FileUtils::isDirectoryEmpty(path("dsOnly")));
    EXPECT_FALSE(FileUtils::isDirectoryEmpty(path("dsAndMore")));
    EXPECT_FALSE(FileUtils::isDirectoryEmpty(path("hidden")));
    EXPECT_FALSE(FileUtils::isDirectoryEmpty(path("withFolder")));
    // False also covers a file, a missing path and an empty text, so it does not prove that there
    // is a folder with content.
    EXPECT_FALSE(FileUtils::isDirectoryEmpty(path("file")));
    EXPECT_FALSE(FileUtils::isDirectoryEmpty(path("missing")));
    EXPECT_FALSE(FileUtils::isDirectoryEmpty(""));
}

TEST_F(FileOperationsTest, UniquifiedNames) {
    const std::string folder = path("d");
    kximtest::writeFile(folder + "/report.txt", "");
    kximtest::writeFile(folder + "/report(1).txt", "");
    kximtest::writeFile(folder + "/name", "");
    kximtest::writeFile(folder + "/.profile", "");
    kximtest::writeFile(folder + "/a.tar.gz", "");
    kximtest::writeFile(folder + "/with blank \xC3\xA9.log", "");
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"free.txt", "/free.txt"},
        {"report.txt", "/report(2).txt"},
        {"name", "/name(1)"},
        {".profile", "/(1).profile"},
        {"a.tar.gz", "/a.tar(1).gz"},
        {"with blank \xC3\xA9.log", "/with blank \xC3\xA9(1).log"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(folder, c.name), folder + c.expected)
            << c.name;
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(folder + "/", "free"), folder + "/free");
}

TEST_F(FileOperationsTest, UniquifiedNameWithRefusedJoin) {
    // An empty name leaves the folder itself as the candidate; as it exists, numbers follow.
    kximtest::makeFolders(path("d"));
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(path("d"), ""), path("d") + "/(1)");
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory("", "x.txt"), "");
}

TEST_F(FileOperationsTest, CreateDirectoryWithoutPermissionsLogsNothing) {
    kximtest::RecordingLogger logger;
    const std::string deep = path("a/b/c");
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(deep, &logger, false));
    bool isFolder = false;
    EXPECT_TRUE(FileUtils::PathExists(deep, isFolder));
    EXPECT_TRUE(isFolder);
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(deep, &logger));
    EXPECT_TRUE(logger.messages().empty());
}

// With the permission step, each level that had to be made gets mode 0775 and the owner and group
// of the nearest existing ancestor, here base. Two notes are logged, one naming that ancestor and
// one giving its ids.
TEST_F(FileOperationsTest, CreateDirectoryWithPermissionsLogsAndSetsMode) {
    kximtest::makeFolders(path("base"));
    kximtest::RecordingLogger logger;
    const std::string deep = path("base/x/y/z");
    ASSERT_TRUE(FileUtils::CreateDirectoryAtPath(deep, true, &logger));
    const struct stat base = statOf(path("base"));
    for (const char* level : {"base/x", "base/x/y", "base/x/y/z"}) {
        const struct stat st = statOf(path(level));
        // 07777 strips the file type from st_mode. Mode 0775 has to be set explicitly to hold
        // under a usual umask: with 022, mkdir alone gives at most 0755.
        EXPECT_EQ(st.st_mode & 07777, 0775u) << level;
        EXPECT_EQ(st.st_uid, base.st_uid) << level;
        EXPECT_EQ(st.st_gid, base.st_gid) << level;
    }
    const auto messages = logger.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].level, 30);
    EXPECT_EQ(messages[0].extra2, "FileUtils");
    EXPECT_EQ(messages[0].text,
              " shouldSetPermission is true, parent folder found  =  " + path("base") + " ");
    EXPECT_EQ(messages[1].level, 30);
    EXPECT_EQ(messages[1].text, "shouldSetPermission is true,owner =" +
                                    std::to_string(base.st_uid) + ",group =" +
                                    std::to_string(base.st_gid));
}

TEST_F(FileOperationsTest, CreateDirectoryWithPermissionsOnExistingFolderChangesNothing) {
    kximtest::makeFolders(path("there"));
    // A mode that differs from the 0775 given to new folders, so that a change would show. The two
    // notes are still logged, though nothing is made.
    chmod(path("there").c_str(), 0700);
    kximtest::RecordingLogger logger;
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(path("there"), &logger, true));
    EXPECT_EQ(statOf(path("there")).st_mode & 07777, 0700u);
    EXPECT_EQ(logger.atLevel(30).size(), 2u);
    EXPECT_TRUE(logger.atLevel(50).empty());
}

TEST_F(FileOperationsTest, CreateDirectoryBelowLinkedAncestorSetsNoOwner) {
    kximtest::makeFolders(path("real"));
    link(path("real"), path("linked"));
    kximtest::RecordingLogger logger;
    // The nearest existing ancestor is the link itself, which lends no owner.
    const std::string linkedAncestor = path("linked");
    // Checks the premise first: if the climb returned the real folder behind the link, the rest
    // would test something else.
    ASSERT_EQ(FileUtils::GetExistentParentDirectory(linkedAncestor + "/n"), linkedAncestor);
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(linkedAncestor + "/n", &logger, true));
    // One note instead of the usual two; the mode is still set on the new folder.
    EXPECT_EQ(logger.atLevel(30).size(), 1u);
    EXPECT_EQ(statOf(path("real/n")).st_mode & 07777, 0775u);
}

TEST_F(FileOperationsTest, CreateDirectoryFailureIsLoggedAsError) {
    kximtest::writeFile(path("file"), "x");
    kximtest::RecordingLogger logger;
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPathEx(path("file/sub"), &logger, false));
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPathEx("", &logger, false));
    const auto errors = logger.atLevel(50);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].text, "Failed to create directory at path ex " + path("file/sub") + " ");
    EXPECT_EQ(errors[0].extra2, "FileUtils");
    EXPECT_EQ(errors[1].text, "Failed to create directory at path ex  ");
}

TEST_F(FileOperationsTest, MessagesReachHooksWithoutLoggerArgument) {
    kximtest::writeFile(path("file"), "x");
    // The record persists between tests, so older messages must go before new ones are counted.
    kximtest::recordedByLogFunction().clear();
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&kximtest::recordingLogFunction), nullptr);
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPathEx(path("file/sub")));
    // Unhooked before the fatal checks, which could otherwise leave the hook set for later tests.
    ZOLTUtils::SetLogger(nullptr, nullptr);
    const auto viaFunction = kximtest::recordedByLogFunction().messages();
    ASSERT_EQ(viaFunction.size(), 1u);
    EXPECT_EQ(viaFunction[0].level, 50);
    EXPECT_EQ(viaFunction[0].extra1, "ZOLTUtils");
    EXPECT_EQ(viaFunction[0].extra2, "FileUtils");

    // Second way in: an object instead of a function. The hook is removed before this local object
    // goes out of scope.
    kximtest::RecordingLogger hookObject;
    ZOLTUtils::SetLogger(nullptr, &hookObject);
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(path("fresh"), nullptr, true));
    ZOLTUtils::SetLogger(nullptr, nullptr);
    EXPECT_EQ(hookObject.atLevel(30).size(), 2u);
}

TEST_F(FileOperationsTest, CreateDirectoryTakesOwnerOfAncestorOwnedByOtherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    kximtest::makeFolders(path("theirs"));
    ASSERT_EQ(chown(path("theirs").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_TRUE(FileUtils::CreateDirectoryAtPathEx(path("theirs/1/2/3"), nullptr, true));
    for (const char* level : {"theirs/1", "theirs/1/2", "theirs/1/2/3"}) {
        const struct stat st = statOf(path(level));
        EXPECT_EQ(st.st_uid, nobody->pw_uid) << level;
        EXPECT_EQ(st.st_gid, nobody->pw_gid) << level;
        EXPECT_EQ(st.st_mode & 07777, 0775u) << level;
    }
}

// Returns the path itself if it exists, whether file or folder, and otherwise the nearest existing
// item above it: a/b/c/d/ climbs past d and c to a/b, with no trailing slash. A relative path with
// no existing part ends at ".", and an empty text stays empty.
TEST_F(FileOperationsTest, ExistentParentDirectory) {
    kximtest::makeFolders(path("a/b"));
    kximtest::writeFile(path("a/file"), "x");
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(path("a/b")), path("a/b"));
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(path("a/b/c/d/")), path("a/b"));
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(path("a/file")), path("a/file"));
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(""), "");
    EXPECT_EQ(FileUtils::GetExistentParentDirectory("no/such/relative"), ".");
    std::string longPath = path("a");
    while (longPath.size() < PATH_MAX + 200)
        longPath += "/segment";
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(longPath), path("a"));
}

TEST_F(FileOperationsTest, ExistentParentOfEnormousTexts) {
    // Megabytes of components: every ancestor too long to exist is passed over in one climb.
    kximtest::makeFolders(path("a"));
    std::string segments;
    // Each piece is 10 bytes, so about 419,000 rounds reach 4 MiB. The doubled slashes check that
    // a run of separators counts as one.
    while (segments.size() < 4 * 1024 * 1024)
        segments += "/segment//";
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(path("a") + segments), path("a"));
    EXPECT_EQ(FileUtils::GetExistentParentDirectory("no/such" + segments), ".");
    // One first component longer than any path: its parent is the top.
    const std::string giant(PATH_MAX + 10, 'g');
    EXPECT_EQ(FileUtils::GetExistentParentDirectory("/" + giant + segments), "/");
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(giant + segments), ".");
}

// True means that nothing is left at the path, so an absent item is a success too. An empty folder
// goes, a folder with content is refused and keeps it, and a link is removed without its target
// being touched.
TEST_F(FileOperationsTest, DeleteFileAtPath) {
    kximtest::writeFile(path("file"), "x");
    kximtest::makeFolders(path("empty"));
    kximtest::writeFile(path("full/item"), "x");
    kximtest::writeFile(path("target"), "keep");
    link(path("target"), path("link"));
    link(path("missing"), path("dangling"));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(path("file")));
    EXPECT_FALSE(kximtest::exists(path("file")));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(path("absent")));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(path("file/below")));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(path("empty")));
    EXPECT_FALSE(kximtest::exists(path("empty")));
    EXPECT_FALSE(FileUtils::DeleteFileAtPath(path("full")));
    EXPECT_TRUE(kximtest::exists(path("full/item")));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(path("link")));
    EXPECT_FALSE(kximtest::exists(path("link")));
    EXPECT_EQ(kximtest::readFile(path("target")), "keep");
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(path("dangling")));
    EXPECT_FALSE(kximtest::exists(path("dangling")));
}

TEST_F(FileOperationsTest, DeleteFileAtPathThatCannotBeExaminedFails) {
    // A link loop cannot be examined through, so the item below may well be there.
    link(path("loopB"), path("loopA"));
    link(path("loopA"), path("loopB"));
    EXPECT_FALSE(FileUtils::DeleteFileAtPath(path("loopA/item")));
    // A name of 300 bytes is beyond the 255 that common Linux file systems take, so the look-up
    // fails with an error other than "not found", and the answer is false.
    EXPECT_FALSE(FileUtils::DeleteFileAtPath(path(std::string(300, 'n'))));
}

TEST_F(FileOperationsTest, PermissionsAsDecimalOfItemItself) {
    struct Case {
        mode_t mode;
        const char* text;
    };
    // The text is the octal mode written in decimal: 0755 is 7*64 + 5*8 + 5 = 493, and 04755 adds
    // 2048 for the setuid bit, giving 2541.
    const Case cases[] = {{0600, "384"}, {0755, "493"}, {0644, "420"}, {04755, "2541"}};
    kximtest::writeFile(path("f"), "x");
    for (const Case& c : cases) {
        ASSERT_EQ(chmod(path("f").c_str(), c.mode), 0);
        std::string text;
        EXPECT_TRUE(FileUtils::GetPermissionsOfFileAtPath(path("f"), text));
        EXPECT_EQ(text, c.text);
    }
    link(path("f"), path("l"));
    std::string linkText;
    EXPECT_TRUE(FileUtils::GetPermissionsOfFileAtPath(path("l"), linkText));
    EXPECT_EQ(linkText, "511"); // a link's own bits are 0777 on Linux
    std::string untouched = "old";
    EXPECT_FALSE(FileUtils::GetPermissionsOfFileAtPath(path("none"), untouched));
    EXPECT_FALSE(FileUtils::GetPermissionsOfFileAtPath("", untouched));
    EXPECT_EQ(untouched, "old");
}

TEST_F(FileOperationsTest, OverlongAndOddPathsFailCleanly) {
    // Two ways to be too long: overlong has short components but exceeds PATH_MAX as a whole,
    // while longName has one component a byte over NAME_MAX. The helpers in the loop return false
    // for both.
    std::string overlong = root();
    while (overlong.size() < PATH_MAX + 100)
        overlong += "/x";
    const std::string longName = path(std::string(NAME_MAX + 1, 'n'));
    const std::string odd = path("blank \"quote\" '\xC3\xA9' \xFF");
    kximtest::RecordingLogger logger;
    for (const std::string& bad : {overlong, longName}) {
        std::string text = "untouched";
        EXPECT_FALSE(FileUtils::PathExists(bad));
        EXPECT_FALSE(FileUtils::isDirectoryEmpty(bad));
        EXPECT_FALSE(FileUtils::GetPermissionsOfFileAtPath(bad, text));
        EXPECT_EQ(text, "untouched");
        EXPECT_FALSE(FileUtils::DeleteFileAtPath(bad));
        EXPECT_FALSE(FileUtils::CreateDirectoryAtPathEx(bad, &logger, true));
    }
    EXPECT_EQ(logger.atLevel(50).size(), 2u);
    ASSERT_TRUE(FileUtils::CreateDirectoryAtPathEx(odd, nullptr, true));
    EXPECT_TRUE(FileUtils::isDirectoryEmpty(odd));
    const std::string oddName = odd.substr(root().size() + 1);
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(root(), oddName), odd + "(1)");
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(odd));
    EXPECT_FALSE(kximtest::exists(odd));
}

// True even for a missing and an empty path, so the result says nothing about data having reached
// the disk.
TEST_F(FileOperationsTest, FlushFileBuffersDoesNothing) {
    EXPECT_TRUE(FileUtils::FlushFileBuffers(path("none")));
    EXPECT_TRUE(FileUtils::FlushFileBuffers(""));
}

} // namespace
