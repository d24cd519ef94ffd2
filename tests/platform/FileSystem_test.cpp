#include "platform/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "support/MachineRootTest.h"
#include "support/WithoutProc.h"

namespace {

// Called right after a folder is made, before whoever made it gives it its owner and mode;
// true when it acted, which ends it.
std::function<bool(int at, const char* name)> afterMakingFolder;

} // namespace

// Stand-ins for the C library's mkdir and mkdirat: the module reaches them through the dynamic
// linker, which finds the program's own first, so a test can act between the creation of a
// folder and the setting of its attributes.
extern "C" int mkdirat(int at, const char* name, mode_t mode) noexcept {
    const int made = static_cast<int>(syscall(SYS_mkdirat, at, name, mode));
    if (made == 0 && afterMakingFolder && afterMakingFolder(at, name))
        afterMakingFolder = nullptr;
    return made;
}

extern "C" int mkdir(const char* path, mode_t mode) noexcept {
    return mkdirat(AT_FDCWD, path, mode);
}

namespace {

class FileSystemTest : public kximtest::MachineRootTest {
protected:
    void TearDown() override {
        afterMakingFolder = nullptr;
        MachineRootTest::TearDown();
    }
    mode_t modeOf(const std::string& path) {
        struct stat st;
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    uid_t ownerOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return st.st_uid;
    }
    // The next folder made under the given name (the last component, whether made by path
    // or relative to its parent) is moved aside at once and a symbolic link to target takes
    // its place.
    void swapNextFolderForALink(const std::string& last, const std::string& target) {
        afterMakingFolder = [last, target](int at, const char* name) {
            const std::string made = name;
            const size_t slash = made.rfind('/');
            if (made.substr(slash == std::string::npos ? 0 : slash + 1) != last)
                return false;
            EXPECT_EQ(renameat(at, name, at, (made + ".aside").c_str()), 0);
            EXPECT_EQ(symlinkat(target.c_str(), at, name), 0);
            return true;
        };
    }
};

TEST_F(FileSystemTest, ExistenceFollowsLinksButItemExistenceDoesNot) {
    const std::string file = root() + "/file";
    kximtest::writeFile(file, "x");
    ASSERT_EQ(symlink((root() + "/missing").c_str(), (root() + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink(root().c_str(), (root() + "/toRoot").c_str()), 0);
    // Starts as true, so the false expected for a plain file must have been written by the call.
    bool isDirectory = true;
    EXPECT_TRUE(platform::fileExists(file, &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(platform::fileExists(root() + "/toRoot", &isDirectory));
    EXPECT_TRUE(isDirectory);
    // Following the link ends at a missing target, but the link itself is still an item in its
    // folder.
    EXPECT_FALSE(platform::fileExists(root() + "/dangling"));
    EXPECT_TRUE(platform::itemExists(root() + "/dangling"));
    EXPECT_FALSE(platform::fileExists(""));
    EXPECT_FALSE(platform::itemExists(""));
}

TEST_F(FileSystemTest, AttributesDescribeLinkItself) {
    const std::string file = root() + "/file";
    kximtest::writeFile(file, "abc");
    chmod(file.c_str(), 0640);
    ASSERT_EQ(symlink(file.c_str(), (root() + "/link").c_str()), 0);
    platform::ItemAttributes attributes;
    ASSERT_TRUE(platform::itemAttributes(file, attributes));
    EXPECT_EQ(attributes.type, platform::ItemType::Regular);
    EXPECT_EQ(attributes.permissions, 0640u);
    EXPECT_EQ(attributes.size, 3);
    EXPECT_EQ(attributes.owner, geteuid());
    // The struct still says Regular from the call before. The link points to a regular file, so
    // only a lookup that does not follow it gives SymbolicLink.
    ASSERT_TRUE(platform::itemAttributes(root() + "/link", attributes));
    EXPECT_EQ(attributes.type, platform::ItemType::SymbolicLink);
    std::string error;
    platform::ItemAttributes untouched;
    // A marker value that the failed lookup below must not overwrite.
    untouched.size = 99;
    EXPECT_FALSE(platform::itemAttributes(root() + "/none", untouched, &error));
    EXPECT_EQ(untouched.size, 99);
    EXPECT_FALSE(error.empty());
}

TEST_F(FileSystemTest, CreateWithIntermediatesAppliesExactModeToEveryNewFolder) {
    const std::string top = root() + "/a";
    const std::string deep = top + "/b/c";
    platform::FolderAttributes attributes;
    attributes.permissions = 0775;
    // Under this mask a plain mkdir with 0775 would give 0755, so the exact mode shows that the
    // mask was overcome. The mask belongs to the whole process and is put back before ASSERT_TRUE,
    // which may leave the test early.
    const mode_t previous = umask(022);
    const bool made = platform::createDirectory(deep, true, &attributes);
    umask(previous);
    ASSERT_TRUE(made);
    EXPECT_EQ(modeOf(top), 0775u);
    EXPECT_EQ(modeOf(top + "/b"), 0775u);
    EXPECT_EQ(modeOf(deep), 0775u);
}

TEST_F(FileSystemTest, ExistingFolderIsLeftAlone) {
    const std::string folder = root() + "/existing";
    kximtest::makeFolders(folder);
    chmod(folder.c_str(), 0700);
    platform::FolderAttributes attributes;
    attributes.permissions = 0777;
    // With intermediates allowed, a folder that is already there counts as success, but the
    // attributes are meant for new folders and 0700 stays. Without intermediates the same folder
    // is an error.
    EXPECT_TRUE(platform::createDirectory(folder, true, &attributes));
    EXPECT_EQ(modeOf(folder), 0700u);
    std::string error;
    EXPECT_FALSE(platform::createDirectory(folder, false, nullptr, &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(FileSystemTest, CreateRefusals) {
    kximtest::writeFile(root() + "/file", "x");
    EXPECT_FALSE(platform::createDirectory(root() + "/file", true, nullptr));
    // A file cannot be a parent folder, and in the next call the parent "x" is missing while
    // intermediates are not allowed.
    EXPECT_FALSE(platform::createDirectory(root() + "/file/below", true, nullptr));
    EXPECT_FALSE(platform::createDirectory(root() + "/x/y", false, nullptr));
    EXPECT_FALSE(platform::createDirectory("", true, nullptr));
    // 300 bytes exceed the 255 that common Linux file systems allow for one name. The path further
    // down has short names only, but its 5000 bytes exceed the Linux path limit of 4096.
    EXPECT_FALSE(platform::createDirectory(root() + "/" + std::string(300, 'n'), true, nullptr));
    std::string tooLong = root();
    while (tooLong.size() < 5000)
        tooLong += "/abcdefgh";
    EXPECT_FALSE(platform::createDirectory(tooLong, true, nullptr));
}

TEST_F(FileSystemTest, OwnerAndGroupGoToNewFolders) {
    // Giving a folder to another user normally takes root rights, so the test is skipped for
    // everyone else.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    platform::FolderAttributes attributes;
    attributes.owner = nobody->pw_uid;
    attributes.group = nobody->pw_gid;
    attributes.permissions = 02775;
    ASSERT_TRUE(platform::createDirectory(root() + "/o/p", true, &attributes));
    // One call made both folders, and the one in between must get the same owner, group and mode
    // as the last.
    for (const char* folder : {"/o", "/o/p"}) {
        struct stat st;
        ASSERT_EQ(lstat((root() + folder).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody->pw_uid);
        EXPECT_EQ(st.st_gid, nobody->pw_gid);
        // The mode comes after the owner change, so a set-group-id bit survives it.
        EXPECT_EQ(st.st_mode & 07777, 02775u);
    }
}

TEST_F(FileSystemTest, NoFollowChangesTouchItemOnly) {
    const std::string file = root() + "/target";
    kximtest::writeFile(file, "x");
    chmod(file.c_str(), 0600);
    ASSERT_EQ(symlink(file.c_str(), (root() + "/link").c_str()), 0);
    // Changing the mode through a link is refused, and the target keeps 0600. Changing the owner
    // of a link does succeed below, using the caller's own ids so that no root rights are needed.
    EXPECT_FALSE(platform::setPermissionsNoFollow(root() + "/link", 0777));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_TRUE(platform::setPermissionsNoFollow(file, 0644));
    EXPECT_EQ(modeOf(file), 0644u);
    EXPECT_TRUE(platform::setOwnerNoFollow(root() + "/link", geteuid(), getegid()));
    EXPECT_FALSE(platform::setOwnerNoFollow(root() + "/none", geteuid(), getegid()));
}

TEST_F(FileSystemTest, AttributesNeverReachALinkSwappedInForTheNewFolder) {
    const std::string victim = root() + "/victim";
    kximtest::makeFolders(victim);
    ASSERT_EQ(chmod(victim.c_str(), 0700), 0);
    swapNextFolderForALink("new", victim);
    platform::FolderAttributes attributes;
    attributes.permissions = 0775;
    if (geteuid() == 0)
        attributes.owner = 65534;
    std::string error;
    EXPECT_FALSE(platform::createDirectory(root() + "/new", true, &attributes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(modeOf(victim), 0700u);
    EXPECT_EQ(ownerOf(victim), geteuid());
}

TEST_F(FileSystemTest, FoldersBelowANewFolderSwappedForALinkAreNeverMadeThere) {
    const std::string victim = root() + "/victim";
    kximtest::makeFolders(victim);
    swapNextFolderForALink("a", victim);
    EXPECT_FALSE(platform::createDirectory(root() + "/a/b/c", true, nullptr));
    std::vector<std::string> names;
    ASSERT_TRUE(platform::contentsOfDirectory(victim, names));
    EXPECT_TRUE(names.empty());
}

TEST_F(FileSystemTest, FolderAttributesGoToTheFolderItself) {
    const std::string folder = root() + "/folder";
    kximtest::makeFolders(folder);
    ASSERT_EQ(symlink(folder.c_str(), (root() + "/link").c_str()), 0);
    kximtest::writeFile(root() + "/file", "x");
    platform::FolderAttributes attributes;
    attributes.permissions = 0751;
    attributes.owner = geteuid();
    attributes.group = getegid();
    EXPECT_TRUE(platform::setFolderAttributes(folder, attributes));
    EXPECT_EQ(modeOf(folder), 0751u);
    attributes.permissions = 0700;
    std::string error;
    EXPECT_FALSE(platform::setFolderAttributes(root() + "/link", attributes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::setFolderAttributes(root() + "/file", attributes));
    EXPECT_FALSE(platform::setFolderAttributes(root() + "/none", attributes));
    EXPECT_EQ(modeOf(folder), 0751u);
}

TEST_F(FileSystemTest, ModesAreSetWithoutProc) {
    const std::string file = root() + "/file";
    const std::string folder = root() + "/folder";
    kximtest::writeFile(file, "x");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(symlink(file.c_str(), (root() + "/link").c_str()), 0);
    // The child's exit status names the first step that went wrong.
    const int result = kximtest::runWithoutProc([&] {
        if (!platform::setPermissionsNoFollow(file, 0640))
            return 1;
        if (platform::setPermissionsNoFollow(root() + "/link", 0777) || errno != EOPNOTSUPP)
            return 2;
        platform::FolderAttributes attributes;
        attributes.permissions = 0750;
        if (!platform::createDirectory(folder, true, &attributes) ||
            !platform::setFolderAttributes(folder, attributes))
            return 3;
        return 0;
    });
    if (result == kximtest::kNoViewWithoutProc)
        GTEST_SKIP() << "no mount namespace without /proc can be made here";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(modeOf(file), 0640u);
    EXPECT_EQ(modeOf(folder), 0750u);
}

TEST_F(FileSystemTest, FolderMadeForAnotherOwnersFolderGoesToThatOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    struct passwd* nobody = getpwnam("nobody");
    if (!nobody)
        GTEST_SKIP() << "no user nobody";
    const std::string home = root() + "/home";
    kximtest::makeFolders(home);
    ASSERT_EQ(chown(home.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    const mode_t previous = umask(022);
    const bool made = platform::makeFolderOwnedLikeItsHolder(home + "/Library", 0700);
    umask(previous);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(lstat((home + "/Library").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody->pw_uid);
    EXPECT_EQ(st.st_gid, nobody->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // In a folder of the process's own user nothing is handed over.
    ASSERT_TRUE(platform::makeFolderOwnedLikeItsHolder(root() + "/own", 0700));
    EXPECT_EQ(ownerOf(root() + "/own"), 0u);
}

TEST_F(FileSystemTest, ExistingItemsAreLeftAsTheyAre) {
    const std::string existing = root() + "/existing";
    kximtest::makeFolders(existing);
    ASSERT_EQ(chmod(existing.c_str(), 0751), 0);
    kximtest::writeFile(root() + "/file", "x");
    EXPECT_TRUE(platform::makeFolderOwnedLikeItsHolder(existing, 0700));
    EXPECT_EQ(modeOf(existing), 0751u);
    EXPECT_TRUE(platform::makeFolderOwnedLikeItsHolder(root() + "/file", 0700));
    EXPECT_EQ(kximtest::readFile(root() + "/file"), "x");
    std::string error;
    EXPECT_FALSE(platform::makeFolderOwnedLikeItsHolder(root() + "/none/folder", 0700, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::makeFolderOwnedLikeItsHolder("", 0700));
}

TEST_F(FileSystemTest, HandOverNeverReachesALinkSwappedIn) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string home = root() + "/home";
    const std::string victim = root() + "/victim";
    kximtest::makeFolders(home);
    kximtest::makeFolders(victim);
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    swapNextFolderForALink("Library", victim);
    EXPECT_TRUE(platform::makeFolderOwnedLikeItsHolder(home + "/Library", 0700));
    EXPECT_EQ(ownerOf(victim), 0u);
}

TEST_F(FileSystemTest, ListingSkipsDotEntries) {
    kximtest::writeFile(root() + "/d/one", "1");
    kximtest::writeFile(root() + "/d/with blank \"q\" \xC3\xA9", "2");
    kximtest::makeFolders(root() + "/d/sub");
    std::vector<std::string> names;
    ASSERT_TRUE(platform::contentsOfDirectory(root() + "/d", names));
    // A directory is listed in no particular order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"one", "sub", "with blank \"q\" \xC3\xA9"};
    EXPECT_EQ(names, expected);
    // Passed to three failing calls in a row, for a file, a missing folder and an empty path; none
    // may clear it.
    std::vector<std::string> untouched = {"keep"};
    EXPECT_FALSE(platform::contentsOfDirectory(root() + "/d/one", untouched));
    EXPECT_FALSE(platform::contentsOfDirectory(root() + "/none", untouched));
    EXPECT_FALSE(platform::contentsOfDirectory("", untouched));
    EXPECT_EQ(untouched, std::vector<std::string>{"keep"});
}

TEST_F(FileSystemTest, RemoveItemRemovesTreeButNeverFollowsLinks) {
    const std::string outside = root() + "/outside";
    kximtest::writeFile(outside + "/precious", "keep");
    kximtest::writeFile(root() + "/tree/a/b/file", "x");
    // Sits inside the tree that is about to be removed. A removal that went through the link would
    // delete "precious" in the outside folder, whereas only the link may go.
    ASSERT_EQ(symlink(outside.c_str(), (root() + "/tree/a/linkToOutside").c_str()), 0);
    EXPECT_TRUE(platform::removeItem(root() + "/tree"));
    EXPECT_FALSE(kximtest::exists(root() + "/tree"));
    EXPECT_EQ(kximtest::readFile(outside + "/precious"), "keep");
    // The tree is already gone, and removing a missing item reports failure.
    EXPECT_FALSE(platform::removeItem(root() + "/tree"));
    kximtest::writeFile(root() + "/single", "x");
    EXPECT_TRUE(platform::removeItem(root() + "/single"));
    EXPECT_FALSE(kximtest::exists(root() + "/single"));
}

} // namespace
