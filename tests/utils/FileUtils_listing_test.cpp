/*
 * Checks the listing helpers of FileUtils and the deletion by file extension, with a small tree
 * that SetUp makes anew for each listing test. Listings are appended to the vector passed in and
 * come back in a fixed order, so whole vectors are compared. Deletion is judged by what is left on
 * disk and by its messages, whose order follows the listing: a folder stands before its content
 * there, which decides what can be removed.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace {

using ZOLTUtils::FileUtils;
using Paths = std::vector<std::string>;

class FileUtilsListingTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        folder = root() + "/tree";
        // Names chosen for the order and the extension tests: hidden files, an upper-case
        // extension, a name that is all extension, and a folder whose own name ends in .log.
        for (const char *file : {"b.txt", "a.log", ".log", ".hidden.log", "Z.LOG", "sub/c.log",
                                 "sub/.log", "dir.log/inner.txt"}) {
            kximtest::writeFile(folder + "/" + file, "x");
        }
        // Relative target, resolved from the folder that holds the link, so it means tree/sub.
        ASSERT_EQ(symlink("sub", (folder + "/link").c_str()), 0);
    }
    Paths full(std::initializer_list<const char *> names) const {
        Paths paths;
        for (const char *name : names) {
            paths.push_back(folder + "/" + name);
        }
        return paths;
    }
    std::string folder;
};

// Byte order puts "." (0x2E) before "Z" (0x5A) and "a" (0x61), so hidden names lead and upper case
// precedes lower.
TEST_F(FileUtilsListingTest, FilesOfTheFirstLevelInByteOrder) {
    Paths list;
    EXPECT_TRUE(FileUtils::GetFilePathsAtPath(folder, list, false));
    // "link" points at a folder and counts as one.
    EXPECT_EQ(list, full({".hidden.log", ".log", "Z.LOG", "a.log", "b.txt"}));
}

// Entries already in the vector stay in front. Each folder is followed by its content; link is
// listed but not entered, so there is no link/c.log.
TEST_F(FileUtilsListingTest, RecursiveListingHasEveryEntryFolderFirst) {
    Paths list = {"kept"};
    EXPECT_TRUE(FileUtils::GetFilePathsAtPath(folder, list, true));
    Paths expected = {"kept"};
    for (const std::string &path :
         full({".hidden.log", ".log", "Z.LOG", "a.log", "b.txt", "dir.log", "dir.log/inner.txt",
               "link", "sub", "sub/.log", "sub/c.log"})) {
        expected.push_back(path);
    }
    EXPECT_EQ(list, expected);
}

TEST_F(FileUtilsListingTest, FileAndSubFolderExample) {
    std::string small = root() + "/small";
    kximtest::writeFile(small + "/file", "1");
    kximtest::writeFile(small + "/folder/inner", "2");
    Paths flat = {"before"};
    FileUtils::GetFilePathsAtPath(small, flat, false);
    EXPECT_EQ(flat, (Paths{"before", small + "/file"}));
    Paths deep = {"before"};
    FileUtils::GetFilePathsAtPath(small, deep, true);
    EXPECT_EQ(deep, (Paths{"before", small + "/file", small + "/folder", small + "/folder/inner"}));
}

// A link with no target cannot be seen to be a folder, so it lands among the files; "zz" makes it
// sort last, and the folder list stays as it was.
TEST_F(FileUtilsListingTest, DanglingLinksAreListedAsFiles) {
    ASSERT_EQ(symlink("nowhere", (folder + "/zz-dangling").c_str()), 0);
    Paths list;
    FileUtils::GetFilePathsAtPath(folder, list, false);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), folder + "/zz-dangling");
    Paths folders;
    FileUtils::GetDirectoryPathsAtPath(folder, folders);
    EXPECT_EQ(folders, full({"dir.log", "link", "sub"}));
}

TEST_F(FileUtilsListingTest, FoldersOfTheFirstLevel) {
    Paths list;
    EXPECT_TRUE(FileUtils::GetDirectoryPathsAtPath(folder, list));
    EXPECT_EQ(list, full({"dir.log", "link", "sub"}));
}

// A missing folder, a file and an empty path are treated alike: true is returned and the vector
// keeps what it held. True therefore does not prove that there was a folder to list.
TEST_F(FileUtilsListingTest, MissingOrUnreadableFoldersGiveNothingAndTrue) {
    for (const std::string &path : {root() + "/absent", folder + "/b.txt", std::string()}) {
        Paths list = {"unchanged"};
        EXPECT_TRUE(FileUtils::GetFilePathsAtPath(path, list, true)) << path;
        EXPECT_TRUE(FileUtils::GetDirectoryPathsAtPath(path, list)) << path;
        EXPECT_TRUE(FileUtils::GetFilePathsWithExtensionAtPath(path, "log", list, true)) << path;
        EXPECT_EQ(list, Paths{"unchanged"}) << path;
    }
}

// The extension may come with or without its dot, is case-sensitive and has to match whole, so "g"
// does not find a.log. The folder dir.log is matched in the recursive listing but not in the flat
// one. A bare .log at the first level is left out, while sub/.log is listed.
TEST_F(FileUtilsListingTest, ExtensionListing) {
    struct Case {
        std::string extension;
        bool recursive;
        Paths expected;
    } cases[] = {
        {"log", false, full({".hidden.log", "a.log"})},
        {".log", false, full({".hidden.log", "a.log"})},
        {"log", true, full({".hidden.log", "a.log", "dir.log", "sub/.log", "sub/c.log"})},
        {"LOG", false, full({"Z.LOG"})},
        {"txt", true, full({"b.txt", "dir.log/inner.txt"})},
        {"", false, Paths{}},
        {"g", false, Paths{}},
    };
    for (const Case &c : cases) {
        Paths list;
        EXPECT_TRUE(
            FileUtils::GetFilePathsWithExtensionAtPath(folder, c.extension, list, c.recursive));
        EXPECT_EQ(list, c.expected) << "'" << c.extension << "' recursive " << c.recursive;
    }
}

TEST_F(FileUtilsListingTest, EmptyExtensionMatchesNamesEndingInADot) {
    kximtest::writeFile(folder + "/trailing.", "x");
    Paths list;
    FileUtils::GetFilePathsWithExtensionAtPath(folder, "", list, false);
    EXPECT_EQ(list, full({"trailing."}));
}

class FileUtilsDeleteByExtensionTest : public kximtest::MachineRootTest {};

// inner.log lies in a folder that matches too, so the run shows both the recursion and the failed
// try on the folder itself.
TEST_F(FileUtilsDeleteByExtensionTest, DeletesExcludesAndReportsEachPath) {
    std::string d = root() + "/logs";
    kximtest::writeFile(d + "/a.log", "1");
    kximtest::writeFile(d + "/keep.log", "2");
    kximtest::writeFile(d + "/other.txt", "3");
    kximtest::writeFile(d + "/sub.log/inner.log", "4");
    kximtest::RecordingLogger logger;
    // keep.log is only a prefix of the named path, and is excluded all the same.
    FileUtils::DeleteFilesWithExtension(d, "log", "skip " + d + "/keep.log.bak", &logger);

    EXPECT_FALSE(kximtest::exists(d + "/a.log"));
    EXPECT_TRUE(kximtest::exists(d + "/keep.log"));
    EXPECT_TRUE(kximtest::exists(d + "/other.txt"));
    EXPECT_FALSE(kximtest::exists(d + "/sub.log/inner.log"));
    // Listed before its content, the folder was not empty yet when its turn came.
    EXPECT_TRUE(kximtest::exists(d + "/sub.log"));

    std::vector<std::string> expected = {
        "Deleted File : " + d + "/a.log", "Excluding File from delete : " + d + "/keep.log",
        "Failed to delete File : " + d + "/sub.log", "Deleted File : " + d + "/sub.log/inner.log"};
    EXPECT_EQ(logger.texts(), expected);
    // Even the failure to delete the folder is logged at level 30, not 50.
    for (const auto &message : logger.messages()) {
        EXPECT_EQ(message.level, 30);
        EXPECT_EQ(message.extra2, "FileUtils");
    }
}

TEST_F(FileUtilsDeleteByExtensionTest, WithoutLoggerTheHookReceivesTheMessages) {
    std::string d = root() + "/logs";
    kximtest::writeFile(d + "/x.tmp", "1");
    kximtest::recordedByLogFunction().clear();
    ZOLTUtils::SetLogger(reinterpret_cast<void *>(&kximtest::recordingLogFunction), nullptr);
    FileUtils::DeleteFilesWithExtension(d, ".tmp", "", nullptr);
    ZOLTUtils::SetLogger(nullptr, nullptr);
    auto messages = kximtest::recordedByLogFunction().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Deleted File : " + d + "/x.tmp");
    EXPECT_EQ(messages[0].extra1, "ZOLTUtils");
    EXPECT_EQ(messages[0].extra2, "FileUtils");
    EXPECT_FALSE(kximtest::exists(d + "/x.tmp"));
}

TEST_F(FileUtilsDeleteByExtensionTest, MissingFolderDoesNothing) {
    kximtest::RecordingLogger logger;
    FileUtils::DeleteFilesWithExtension(root() + "/absent", "log", "", &logger);
    EXPECT_TRUE(logger.messages().empty());
}

} // namespace
