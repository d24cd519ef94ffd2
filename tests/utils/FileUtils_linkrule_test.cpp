#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "support/Helpers.h"
#include "support/MachineRootTest.h"
#include "utils/FileUtils.h"

namespace {

using ZOLTUtils::FileUtils;
using kximtest::isRegularFile;

class LinkRuleTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        work = root() + "/work";
        kximtest::makeFolders(work);
    }
    void link(const std::string& target, const std::string& at) {
        ASSERT_EQ(0, symlink(target.c_str(), at.c_str())) << at;
    }
    std::string work;
};

TEST_F(LinkRuleTest, CheckFileTypeResults) {
    kximtest::writeFile(work + "/plain", "p");
    link(work + "/missing-target", work + "/dangling");
    kximtest::writeFile(work + "/hard1", "h");
    // The global qualifier is needed: the fixture's own link(), which makes symbolic links, hides
    // the hard-link call.
    ASSERT_EQ(0, ::link((work + "/hard1").c_str(), (work + "/hard2").c_str()));
    kximtest::makeFolders(work + "/real/inner");
    link(work + "/real", work + "/linked");

    struct Case {
        const char* name;
        std::string path;
        bool walk;
        bool hardLinks;
        int expected;
    };
    // hard1 gives 3 when the hard-link test is asked, and the linked parent gives 2 when the walk
    // is asked; without the request both are 0. The missing folder "absent" does not disturb the
    // walk.
    const std::vector<Case> cases = {
        {"nothing there, plain parents", work + "/absent/file", true, true, 0},
        {"plain file", work + "/plain", true, true, 0},
        {"link to a missing target", work + "/dangling", true, false, 1},
        {"a link gives 1 even with the hard-link test", work + "/dangling", true, true, 1},
        {"second hard link, test asked", work + "/hard1", true, true, 3},
        {"second hard link, test not asked", work + "/hard1", true, false, 0},
        {"linked parent, walk asked", work + "/linked/inner/file", true, false, 2},
        {"linked parent, no walk", work + "/linked/inner/file", false, false, 0},
        {"the root folder", "/", true, false, 0},
        {"empty path", "", true, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FileUtils::CheckFileType(c.path, c.walk, c.hardLinks)) << c.name;
}

TEST_F(LinkRuleTest, WalkStopsAtMappedVar) {
    // Seen through an alias of the root that is itself a link: every path below it has a
    // linked parent, except those under the mapped "/var", where the walk ends.
    const std::string alias = work + "/alias";
    link(root(), alias);
    platform::setMachineRoot(alias);
    kximtest::makeFolders(root() + "/private/var/log");
    // Here /var is a link as well, yet plain paths below it give 0: the walk ends there without
    // counting it. The same folder reached by /private/var gives 2, as that walk goes on up to the
    // alias.
    link(root() + "/private/var", root() + "/var");

    EXPECT_EQ(0, FileUtils::CheckFileType(alias + "/var/log/file", true, true));
    EXPECT_EQ(0, FileUtils::CheckFileType(alias + "/var/file", true, true));
    EXPECT_EQ(2, FileUtils::CheckFileType(alias + "/private/var/log/file", true, true));
    // A linked folder below "/var" still counts.
    link(root() + "/private/var/log", root() + "/private/var/linkedlog");
    EXPECT_EQ(2, FileUtils::CheckFileType(alias + "/var/linkedlog/file", true, true));
    platform::setMachineRoot(root());
}

TEST_F(LinkRuleTest, RelativePathWalkEndsAtDot) {
    char previous[4096];
    ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
    ASSERT_EQ(0, chdir(work.c_str()));
    kximtest::makeFolders(work + "/real");
    link("real", work + "/rel");
    // Results are kept and checked after the old working folder is back. For rel/sub/file the
    // folder sub does not exist; the walk goes on up to rel, finds a link and gives 2.
    const int plain = FileUtils::CheckFileType("real/file", true, false);
    const int linked = FileUtils::CheckFileType("rel/sub/file", true, false);
    const int bare = FileUtils::CheckFileType("file", true, false);
    ASSERT_EQ(0, chdir(previous));
    EXPECT_EQ(0, plain);
    EXPECT_EQ(2, linked);
    EXPECT_EQ(0, bare);
}

// One round with a missing target and one with an existing file: the link goes both times, and the
// file behind it keeps its text.
TEST_F(LinkRuleTest, RuleRemovesLinkButNeverItsTarget) {
    const std::string target = work + "/target";
    const std::string at = work + "/file";
    link(target, at);
    EXPECT_TRUE(FileUtils::ApplyLinkRule(at, false));
    EXPECT_FALSE(kximtest::exists(at));
    EXPECT_FALSE(kximtest::exists(target));

    kximtest::writeFile(target, "keep");
    link(target, at);
    EXPECT_TRUE(FileUtils::ApplyLinkRule(at, true));
    EXPECT_FALSE(kximtest::exists(at));
    EXPECT_EQ("keep", kximtest::readFile(target));
}

TEST_F(LinkRuleTest, RuleRefusesLinkedParentAndHardLinks) {
    kximtest::makeFolders(work + "/real");
    link(work + "/real", work + "/linked");
    EXPECT_FALSE(FileUtils::ApplyLinkRule(work + "/linked/file", false));
    EXPECT_FALSE(FileUtils::ApplyLinkRule(work + "/linked/file", true));

    kximtest::writeFile(work + "/hard1", "h");
    ASSERT_EQ(0, ::link((work + "/hard1").c_str(), (work + "/hard2").c_str()));
    EXPECT_FALSE(FileUtils::ApplyLinkRule(work + "/hard1", true));
    EXPECT_TRUE(FileUtils::ApplyLinkRule(work + "/hard1", false));
    EXPECT_EQ("h", kximtest::readFile(work + "/hard1"));
}

TEST_F(LinkRuleTest, RulePassesPlainAndAbsentPaths) {
    kximtest::writeFile(work + "/plain", "p");
    EXPECT_TRUE(FileUtils::ApplyLinkRule(work + "/plain", true));
    EXPECT_TRUE(isRegularFile(work + "/plain"));
    EXPECT_TRUE(FileUtils::ApplyLinkRule(work + "/absent", true));
}

TEST_F(LinkRuleTest, AllowedLinksSkipTheTest) {
    kximtest::writeFile(work + "/target", "t");
    link(work + "/target", work + "/file");
    kximtest::makeFolders(work + "/real");
    link(work + "/real", work + "/linked");
    // The third argument set to true lifts the rule: link and linked parent pass, and the link
    // stays.
    EXPECT_TRUE(FileUtils::ApplyLinkRule(work + "/file", true, true));
    EXPECT_TRUE(kximtest::exists(work + "/file"));
    EXPECT_TRUE(FileUtils::ApplyLinkRule(work + "/linked/file", true, true));
}

TEST_F(LinkRuleTest, AnchoredRuleHoldsTheFolderOrSaysWhyItRefuses) {
    kximtest::writeFile(work + "/plain", "p");
    link(work + "/target", work + "/dangling");
    kximtest::writeFile(work + "/hard1", "h");
    ASSERT_EQ(0, ::link((work + "/hard1").c_str(), (work + "/hard2").c_str()));
    kximtest::makeFolders(work + "/real");
    link(work + "/real", work + "/linked");
    struct Case {
        const char* name;
        std::string path;
        bool testHardLinks;
        bool allowed;
        int error; // of a refusal
    };
    const std::vector<Case> cases = {
        {"plain file", work + "/plain", true, true, 0},
        {"nothing there", work + "/absent", true, true, 0},
        {"link at the name, removed", work + "/dangling", true, true, 0},
        {"second hard link, test not asked", work + "/hard1", false, true, 0},
        {"second hard link, test asked", work + "/hard1", true, false, EMLINK},
        {"linked parent", work + "/linked/file", false, false, ELOOP},
        {"missing folder", work + "/absent/file", false, false, ENOENT},
    };
    for (const Case& c : cases) {
        platform::AnchoredPath anchor;
        errno = 0;
        EXPECT_EQ(c.allowed, FileUtils::ApplyLinkRule(c.path, c.testHardLinks, anchor)) << c.name;
        EXPECT_EQ(c.allowed, anchor.folder.valid()) << c.name;
        if (c.allowed) {
            struct stat held {};
            struct stat folder {};
            ASSERT_EQ(0, fstat(anchor.folder.get(), &held));
            ASSERT_EQ(0, stat(work.c_str(), &folder));
            EXPECT_EQ(held.st_ino, folder.st_ino) << c.name;
        } else {
            EXPECT_EQ(c.error, errno) << c.name;
        }
    }
    EXPECT_FALSE(kximtest::exists(work + "/dangling"));
    EXPECT_FALSE(kximtest::exists(work + "/target"));
}

TEST_F(LinkRuleTest, LinkThatCannotBeRemovedIsRefused) {
    // The link lies in a folder the acting user cannot change: as root, act as "nobody".
    kximtest::makeFolders(work + "/locked");
    link(work + "/target", work + "/locked/file");
    const bool asRoot = geteuid() == 0;
    // Both folders above must be open to the other user; otherwise the call could fail by not
    // reaching the link instead of by being unable to remove it.
    chmod(root().c_str(), 0755);
    chmod(work.c_str(), 0755);
    // Removing an entry takes write permission on its folder. As root the folder is root's own, so
    // 0755 shuts out user 65534; otherwise 0555 takes the write bit from the owner.
    chmod((work + "/locked").c_str(), asRoot ? 0755 : 0555);
    if (asRoot) {
        ASSERT_EQ(0, seteuid(65534));
    }
    const bool allowed = FileUtils::ApplyLinkRule(work + "/locked/file", false);
    if (asRoot) {
        ASSERT_EQ(0, seteuid(0));
    }
    chmod((work + "/locked").c_str(), 0755);
    EXPECT_FALSE(allowed);
    EXPECT_TRUE(kximtest::exists(work + "/locked/file"));
}

} // namespace
