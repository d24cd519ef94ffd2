/*
 * Checks where standard folders such as Library or Desktop lie for the machine-wide and the
 * per-user domain, when they are created, and how a lookup fails. The fixture's machine root keeps
 * the folders inside a test directory: local paths are compared with mapped(), user paths with
 * home(). standardFolder answers for one domain and creates the folder on request, while
 * standardFolders takes a mask of domains and only lists paths.
 */
#include "platform/StandardFolders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/MachineRootTest.h"

namespace {

using platform::StandardDirectory;

class StandardFoldersTest : public kximtest::MachineRootTest {
protected:
    // Uses the effective user's passwd entry. Without an entry the path ends in "/Users/", and the
    // comparisons built on it fail rather than crash.
    std::string home() const {
        struct passwd* entry = getpwuid(geteuid());
        return root() + "/Users/" + (entry ? entry->pw_name : "");
    }
};

TEST_F(StandardFoldersTest, LocalDomainFoldersLieUnderRootAndAreCreated) {
    struct Case {
        StandardDirectory directory;
        const char* macPath;
    };
    // The cases share one root, and Library comes before Application Support, so that parent
    // already exists when its turn comes.
    const Case cases[] = {
        {StandardDirectory::Applications, "/Applications"},
        {StandardDirectory::Library, "/Library"},
        {StandardDirectory::ApplicationSupport, "/Library/Application Support"},
        {StandardDirectory::Users, "/Users"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(platform::standardFolder(c.directory, platform::LocalDomainMask, true, out));
        EXPECT_EQ(out, mapped(c.macPath));
        struct stat st;
        ASSERT_EQ(stat(out.c_str(), &st), 0) << out;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

TEST_F(StandardFoldersTest, WithoutCreateNothingIsMade) {
    std::string out;
    ASSERT_TRUE(platform::standardFolder(StandardDirectory::Library, platform::LocalDomainMask,
                                         false, out));
    // The lookup succeeds although the folder is missing. Without the create flag, true means only
    // that the path is known.
    EXPECT_EQ(out, mapped("/Library"));
    EXPECT_FALSE(kximtest::exists(mapped("/Library")));
}

TEST_F(StandardFoldersTest, UserDomainFoldersLieInEffectiveUsersHome) {
    struct Case {
        StandardDirectory directory;
        const char* below;
    };
    const Case cases[] = {
        {StandardDirectory::Library, "/Library"},
        {StandardDirectory::ApplicationSupport, "/Library/Application Support"},
        {StandardDirectory::Documents, "/Documents"},
        {StandardDirectory::Desktop, "/Desktop"},
        {StandardDirectory::Downloads, "/Downloads"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(platform::standardFolder(c.directory, platform::UserDomainMask, true, out));
        EXPECT_EQ(out, home() + c.below);
        EXPECT_TRUE(kximtest::exists(out));
    }
}

TEST_F(StandardFoldersTest, FolderKindsADomainLacksAreAbsent) {
    // Documents has no local folder, and Users and Applications have no user folder. Each refusal
    // must leave out alone. The error text is optional: the first call asks for it, the other two
    // leave it off.
    std::string out = "untouched";
    std::string error;
    EXPECT_FALSE(platform::standardFolder(StandardDirectory::Documents,
                                          platform::LocalDomainMask, true, out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(platform::standardFolder(StandardDirectory::Users, platform::UserDomainMask,
                                          true, out));
    EXPECT_FALSE(platform::standardFolder(StandardDirectory::Applications,
                                          platform::UserDomainMask, true, out));
    EXPECT_EQ(out, "untouched");
}

TEST_F(StandardFoldersTest, FailedCreationIsFailedLookUp) {
    // A file where the folder should be cannot be turned into a folder.
    kximtest::writeFile(mapped("/Library"), "not a folder");
    std::string out = "untouched";
    // Here the parent is a plain file, so nothing can be made below it. In the next call the path
    // itself exists, but being a file it does not pass for the folder.
    EXPECT_FALSE(platform::standardFolder(StandardDirectory::ApplicationSupport,
                                          platform::LocalDomainMask, true, out));
    EXPECT_FALSE(platform::standardFolder(StandardDirectory::Library,
                                          platform::LocalDomainMask, true, out));
    EXPECT_EQ(out, "untouched");
}

TEST_F(StandardFoldersTest, ListsEveryDomainOfTheMaskUserFirst) {
    // The mask is a set of bits and carries no order, so the user folder comes first by rule.
    const auto both = platform::standardFolders(
        StandardDirectory::Library, platform::UserDomainMask | platform::LocalDomainMask);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], home() + "/Library");
    EXPECT_EQ(both[1], mapped("/Library"));
    // A domain that lacks the folder is skipped rather than reported, and a mask of 0 names no
    // domain; both give an empty list.
    EXPECT_TRUE(platform::standardFolders(StandardDirectory::Users, platform::UserDomainMask)
                    .empty());
    EXPECT_TRUE(platform::standardFolders(StandardDirectory::Library, 0).empty());
    // Confirms that listing hands out the path without making the folder.
    EXPECT_FALSE(kximtest::exists(mapped("/Library")));
}

} // namespace
