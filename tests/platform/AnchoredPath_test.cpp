#include "platform/AnchoredPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "support/ActingUser.h"
#include "support/MachineRootTest.h"
#include "support/Swapper.h"

namespace platform {
// Results shown by name in failure messages.
void PrintTo(AnchorResult result, std::ostream* out) {
    *out << (result == AnchorResult::Anchored       ? "Anchored"
             : result == AnchorResult::LinkedParent ? "LinkedParent"
                                                    : "Failed");
}
} // namespace platform

namespace {

using platform::AnchoredPath;
using platform::AnchorResult;

bool sameFile(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class AnchoredPathTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        tree = root() + "/tree";
        kximtest::makeFolders(tree + "/a/b");
        kximtest::makeFolders(tree + "/real/inner");
        kximtest::writeFile(tree + "/plain", "p");
        link(tree + "/real", tree + "/linked");
        link(tree + "/missing", tree + "/dangling");
    }
    void TearDown() override {
        if (!previousFolder.empty()) {
            EXPECT_EQ(::chdir(previousFolder.c_str()), 0);
        }
        MachineRootTest::TearDown();
    }
    void link(const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    }
    void workIn(const std::string& folder) {
        char buffer[4096];
        ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
        previousFolder = buffer;
        ASSERT_EQ(::chdir(folder.c_str()), 0);
    }
    std::string tree;
    std::string previousFolder;
};

TEST_F(AnchoredPathTest, WalkHoldsTheFolderThatHoldsTheName) {
    struct Case {
        std::string path;
        std::string folder;
        std::string name;
    };
    const std::vector<Case> cases = {
        {tree + "/a/b/file", tree + "/a/b", "file"},
        {tree + "//a///b/file", tree + "/a/b", "file"},
        {tree + "/./a/./b/file", tree + "/a/b", "file"},
        {tree + "/a/b/../file", tree + "/a", "file"},
        {tree + "/file", tree, "file"},
        {"/file", "/", "file"},
        // The name itself is never walked: a link there is for the rule to handle.
        {tree + "/linked", tree, "linked"},
        {tree + "/dangling", tree, "dangling"},
    };
    for (const Case& c : cases) {
        AnchoredPath anchor;
        ASSERT_EQ(platform::anchorPath(c.path, "", anchor), AnchorResult::Anchored) << c.path;
        EXPECT_TRUE(sameFile(anchor.folder.get(), c.folder)) << c.path;
        EXPECT_EQ(anchor.name, c.name) << c.path;
    }
}

TEST_F(AnchoredPathTest, PathsThatNameNoFileFailWithTheirReason) {
    struct Case {
        std::string path;
        int error;
    };
    const std::vector<Case> cases = {
        {"", ENOENT},
        {"/", EISDIR},
        {tree + "/", EISDIR},
        {tree + "/a/.", EISDIR},
        {tree + "/a/..", EISDIR},
        {tree + "/missing/file", ENOENT},
        {tree + "/plain/file", ENOTDIR},
    };
    for (const Case& c : cases) {
        AnchoredPath anchor;
        anchor.name = "untouched";
        errno = 0;
        EXPECT_EQ(platform::anchorPath(c.path, "", anchor), AnchorResult::Failed) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_FALSE(anchor.folder.valid()) << c.path;
        EXPECT_EQ(anchor.name, "untouched") << c.path;
    }
}

TEST_F(AnchoredPathTest, LinkOnTheWayIsALinkedParent) {
    for (const std::string& path :
         {tree + "/linked/inner/file", tree + "/linked/file", tree + "/dangling/file",
          tree + "/a/../linked/file"}) {
        AnchoredPath anchor;
        errno = 0;
        EXPECT_EQ(platform::anchorPath(path, "", anchor), AnchorResult::LinkedParent) << path;
        EXPECT_EQ(errno, ELOOP) << path;
        EXPECT_FALSE(anchor.folder.valid()) << path;
    }
}

TEST_F(AnchoredPathTest, StopFolderIsOpenedAsItStandsAndOnlyWhatLiesBelowIsWalked) {
    // Seen through an alias that is itself a link, as the mapped "/var" is on a Mac.
    const std::string alias = root() + "/alias";
    link(tree, alias);
    const std::string stop = alias + "/linked";
    struct Case {
        std::string path;
        std::string stopFolder;
        AnchorResult result;
    };
    const std::vector<Case> cases = {
        {stop + "/inner/file", stop, AnchorResult::Anchored},
        {stop + "/file", stop, AnchorResult::Anchored},
        {stop + "//inner/file", stop, AnchorResult::Anchored},
        {stop + "/inner/file", stop + "/", AnchorResult::Anchored},
        // Only a whole component counts as the stop folder.
        {alias + "/linkedx/file", stop, AnchorResult::LinkedParent},
        {stop + "/inner/file", "", AnchorResult::LinkedParent},
        {stop + "/inner/file", "/", AnchorResult::LinkedParent},
    };
    kximtest::makeFolders(tree + "/linkedx");
    for (const Case& c : cases) {
        AnchoredPath anchor;
        EXPECT_EQ(platform::anchorPath(c.path, c.stopFolder, anchor), c.result)
            << c.path << " stopping at " << c.stopFolder;
    }
    // A link below the stop folder still counts.
    link(tree + "/real/inner", tree + "/real/linkedinner");
    AnchoredPath anchor;
    EXPECT_EQ(platform::anchorPath(stop + "/linkedinner/file", stop, anchor),
              AnchorResult::LinkedParent);
    ASSERT_EQ(platform::anchorPath(stop + "/inner/file", stop, anchor), AnchorResult::Anchored);
    EXPECT_TRUE(sameFile(anchor.folder.get(), tree + "/real/inner"));
}

TEST_F(AnchoredPathTest, RelativePathsWalkFromTheWorkingFolder) {
    workIn(tree);
    struct Case {
        std::string path;
        AnchorResult result;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"file", AnchorResult::Anchored, tree},
        {"a/b/file", AnchorResult::Anchored, tree + "/a/b"},
        {"./a//b/./file", AnchorResult::Anchored, tree + "/a/b"},
        {"../tree/a/file", AnchorResult::Anchored, tree + "/a"},
        {"linked/file", AnchorResult::LinkedParent, ""},
    };
    for (const Case& c : cases) {
        AnchoredPath anchor;
        ASSERT_EQ(platform::anchorPath(c.path, "", anchor), c.result) << c.path;
        if (c.result == AnchorResult::Anchored) {
            EXPECT_TRUE(sameFile(anchor.folder.get(), c.folder)) << c.path;
        }
    }
}

TEST_F(AnchoredPathTest, FoldersOnTheWayNeedOnlyTheSearchRight) {
    // A lookup by path needs only the right to search a folder, not to read its listing: as
    // root, act as nobody in folders of root's; as anyone else, in folders of one's own.
    const std::string searchOnly = tree + "/search-only";
    const std::string inner = searchOnly + "/inner";
    kximtest::makeFolders(inner);
    ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(inner.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(searchOnly.c_str(), 0311), 0);
    {
        kximtest::ActingUser nobody(kximtest::kNobody);
        AnchoredPath anchor;
        EXPECT_EQ(platform::anchorPath(inner + "/file", "", anchor), AnchorResult::Anchored);
        if (anchor.folder.valid()) {
            EXPECT_TRUE(platform::writeFileAtomically(anchor, "written", 0644,
                                                      platform::FileModeRule::Exact));
        }
        AnchoredPath alone;
        EXPECT_EQ(platform::anchorPath(searchOnly + "/file", "", alone), AnchorResult::Anchored);
    }
    EXPECT_EQ(kximtest::readFile(inner + "/file"), "written");
}

TEST_F(AnchoredPathTest, HeldFolderIsTheOneWrittenWhenThePathIsSwapped) {
    const std::string folder = tree + "/a/b";
    const std::string other = tree + "/other";
    kximtest::makeFolders(other);
    AnchoredPath anchor;
    ASSERT_EQ(platform::anchorPath(folder + "/file", "", anchor), AnchorResult::Anchored);
    // The walked folder moves away and a link to another takes its place.
    ASSERT_EQ(::rename(folder.c_str(), (tree + "/a/moved").c_str()), 0);
    link(other, folder);

    ASSERT_TRUE(platform::writeFileAtomically(anchor, "held", 0644,
                                              platform::FileModeRule::Exact));
    struct stat info {};
    ASSERT_TRUE(platform::statEntry(anchor, info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    const int fd = platform::openVerified(anchor, O_WRONLY | O_APPEND, 0, true);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "!", 1), 1);
    ::close(fd);
    EXPECT_EQ(kximtest::readFile(tree + "/a/moved/file"), "held!");
    EXPECT_EQ(entriesOf(tree + "/a/moved"), std::vector<std::string>{"file"});
    EXPECT_TRUE(entriesOf(other).empty());
}

TEST_F(AnchoredPathTest, AtomicWriteIntoTheHeldFolderLeavesNothingBehind) {
    AnchoredPath anchor;
    ASSERT_EQ(platform::anchorPath(tree + "/a/file", "", anchor), AnchorResult::Anchored);
    ASSERT_TRUE(platform::writeFileAtomically(anchor, "one", 0640, platform::FileModeRule::Exact));
    ASSERT_TRUE(platform::writeFileAtomically(anchor, "two", 0640, platform::FileModeRule::Exact));
    EXPECT_EQ(kximtest::readFile(tree + "/a/file"), "two");
    EXPECT_EQ(entriesOf(tree + "/a"), (std::vector<std::string>{"b", "file"}));

    // A folder at the name: the rename fails and the temporary file goes.
    AnchoredPath atFolder;
    ASSERT_EQ(platform::anchorPath(tree + "/a/b", "", atFolder), AnchorResult::Anchored);
    std::string error;
    EXPECT_FALSE(platform::writeFileAtomically(atFolder, "x", 0644, platform::FileModeRule::Exact,
                                               &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(entriesOf(tree + "/a"), (std::vector<std::string>{"b", "file"}));

    // The longest name a folder takes still leaves room for the temporary one.
    AnchoredPath longName;
    const std::string name(255, 'n');
    ASSERT_EQ(platform::anchorPath(tree + "/a/b/" + name, "", longName), AnchorResult::Anchored);
    EXPECT_TRUE(platform::writeFileAtomically(longName, "long", 0644,
                                              platform::FileModeRule::Exact));
    EXPECT_EQ(entriesOf(tree + "/a/b"), std::vector<std::string>{name});
}

class OpenVerifiedTest : public AnchoredPathTest {
protected:
    // The descriptor, or -1 with the errno of the refusal in error.
    int open(const std::string& path, int flags, bool singleLink, bool* created = nullptr) {
        AnchoredPath anchor;
        EXPECT_EQ(platform::anchorPath(path, "", anchor), AnchorResult::Anchored) << path;
        errno = 0;
        const int fd = platform::openVerified(anchor, flags, 0644, singleLink, created);
        error = fd < 0 ? errno : 0;
        return fd;
    }
    int error = 0;
};

TEST_F(OpenVerifiedTest, CreatesOrOpensAPlainFileAndSaysWhich) {
    bool created = false;
    int fd = open(tree + "/new", O_WRONLY | O_CREAT, true, &created);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(sameFile(fd, tree + "/new"));
    ::close(fd);
    fd = open(tree + "/new", O_WRONLY | O_CREAT, true, &created);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(created);
    ::close(fd);
    fd = open(tree + "/plain", O_RDONLY, true);
    ASSERT_GE(fd, 0);
    ::close(fd);
}

TEST_F(OpenVerifiedTest, RefusalsTouchNothing) {
    kximtest::writeFile(tree + "/target", "target");
    link(tree + "/target", tree + "/link");
    kximtest::writeFile(tree + "/hard", "two names");
    ASSERT_EQ(::link((tree + "/hard").c_str(), (tree + "/hard2").c_str()), 0);
    struct Case {
        const char* what;
        std::string path;
        int flags;
        bool singleLink;
        int error;
    };
    const std::vector<Case> cases = {
        {"link at the name", tree + "/link", O_WRONLY | O_CREAT | O_TRUNC, false, ELOOP},
        {"dangling link", tree + "/dangling", O_WRONLY | O_CREAT, false, ELOOP},
        {"second hard link", tree + "/hard", O_WRONLY | O_TRUNC, true, EMLINK},
        {"folder", tree + "/a", O_RDONLY, false, EINVAL},
        {"nothing there", tree + "/absent", O_WRONLY, false, ENOENT},
        {"exclusive creation", tree + "/plain", O_WRONLY | O_CREAT | O_EXCL, false, EEXIST},
    };
    for (const Case& c : cases) {
        bool created = true;
        EXPECT_EQ(open(c.path, c.flags, c.singleLink, &created), -1) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(created) << c.what << ": left as it was";
    }
    EXPECT_EQ(kximtest::readFile(tree + "/target"), "target");
    EXPECT_FALSE(kximtest::exists(tree + "/missing"));
    EXPECT_EQ(kximtest::readFile(tree + "/hard"), "two names") << "truncation waits for the checks";
    EXPECT_FALSE(kximtest::exists(tree + "/absent"));
}

TEST_F(OpenVerifiedTest, TruncationFollowsTheChecks) {
    kximtest::writeFile(tree + "/hard", "two names");
    ASSERT_EQ(::link((tree + "/hard").c_str(), (tree + "/hard2").c_str()), 0);
    const int fd = open(tree + "/hard", O_WRONLY | O_TRUNC, false);
    ASSERT_GE(fd, 0) << "without the single-link test a second name is no reason to refuse";
    ::close(fd);
    EXPECT_EQ(kximtest::readFile(tree + "/hard2"), "");
}

TEST_F(OpenVerifiedTest, DescriptorBlocksUnlessAskedNotTo) {
    for (int extra : {0, O_NONBLOCK}) {
        const int fd = open(tree + "/plain", O_WRONLY | extra, true);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, extra);
        ::close(fd);
    }
}

TEST_F(OpenVerifiedTest, SecondNameSwappedInIsNeverOpened) {
    // The name is by turns a second name of the victim and one of a plain file; each rename
    // drops the name's earlier link. Renames under way show lookups the file they take away,
    // with a link count that no longer counts the name.
    const std::string victim = root() + "/victim";
    const std::string plain = root() + "/plain";
    const std::string name = tree + "/name";
    const std::string swapping = tree + "/swapping";
    kximtest::writeFile(victim, "precious");
    kximtest::writeFile(plain, "plain");
    kximtest::writeFile(name, "plain");
    struct stat victimInfo {};
    ASSERT_EQ(::stat(victim.c_str(), &victimInfo), 0);
    AnchoredPath anchor;
    ASSERT_EQ(platform::anchorPath(name, "", anchor), AnchorResult::Anchored);
    int opened = 0;
    {
        kximtest::Swapper swapper([&] {
            for (const std::string* file : {&victim, &plain})
                if (::link(file->c_str(), swapping.c_str()) == 0)
                    ::rename(swapping.c_str(), name.c_str());
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (int i = 0; i < 200000 && std::chrono::steady_clock::now() < deadline; ++i) {
            const int fd = platform::openVerified(anchor, O_WRONLY | O_NONBLOCK, 0, true);
            struct stat info {};
            if (fd >= 0 && ::fstat(fd, &info) == 0 && info.st_ino == victimInfo.st_ino)
                ++opened;
            if (fd >= 0)
                ::close(fd);
        }
    }
    EXPECT_EQ(opened, 0) << "times the victim was handed out as a file of one name";
}

TEST_F(OpenVerifiedTest, FifoIsRefusedWithoutWaiting) {
    // Asked for a blocking descriptor, the open still must not wait for a reader or a writer
    // that never comes; it runs in a child that is ended if it hangs. The child's exit status
    // is 0 when a write open fails with ENXIO (no reader) and a read open with EINVAL (no
    // regular file), else the step that went wrong.
    const std::string fifo = tree + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AnchoredPath anchor;
        if (platform::anchorPath(fifo, "", anchor) != AnchorResult::Anchored)
            ::_exit(1);
        if (platform::openVerified(anchor, O_WRONLY | O_CREAT, 0644, true) != -1 ||
            errno != ENXIO)
            ::_exit(2);
        if (platform::openVerified(anchor, O_RDONLY, 0, false) != -1 || errno != EINVAL)
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the open waited for a reader";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
