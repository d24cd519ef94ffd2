/*
 * Exercises the FileUtils helpers that join, trim, convert, resolve and compare paths. Most tests
 * walk a table of JoinCase rows: the text goes into a fresh string, because several helpers
 * rewrite their argument in place, and the outcome is compared with the row. Conversion and
 * absolute-path tests use fixtures based on MachineRootTest, since they need root() as the base of
 * expected paths or of links on disk.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include "support/MachineRootTest.h"
#include "utils/FileUtils.h"

namespace {

using ZOLTUtils::FileUtils;

// The role of part depends on the table: second piece of a join, earlier content of the output,
// new extension, or the path to make relative. Only the AppendPath, RemoveSeparatorAtEnd and
// GetParentDirectory loops read result.
struct JoinCase {
    const char* base;
    const char* part;
    bool result;
    const char* expected;
};

TEST(AppendPath, JoinsWithOneSeparatorAtTheSeam) {
    // Only the seam is tidied: "/a//" keeps its doubled separator, while leading separators of
    // part collapse. An empty side gives false and leaves base untouched.
    const JoinCase cases[] = {
        {"/a", "b", true, "/a/b"},
        {"/a/", "/b", true, "/a/b"},
        {"/a", "///b", true, "/a/b"},
        {"/a//", "b", true, "/a//b"},
        {"/a", "/", true, "/a/"},
        {"/a/", "///", true, "/a/"},
        {"/a", "b//c/", true, "/a/b//c/"},
        {"rel", "x y \"q\" \xC3\xA9", true, "rel/x y \"q\" \xC3\xA9"},
        {"", "b", false, ""},
        {"/a", "", false, "/a"},
        {"", "", false, ""},
    };
    for (const JoinCase& c : cases) {
        std::string base = c.base;
        EXPECT_EQ(FileUtils::AppendPath(base, c.part), c.result) << c.base << " + " << c.part;
        EXPECT_EQ(base, c.expected) << c.base << " + " << c.part;
    }
}

TEST(RemoveSeparatorAtEnd, RemovesEveryTrailingSeparator) {
    // No root is kept: "/" shrinks to empty text and still returns true. False marks empty input,
    // not a lack of separators to trim.
    const JoinCase cases[] = {
        {"/a/b///", "", true, "/a/b"},
        {"/a/b", "", true, "/a/b"},
        {"/", "", true, ""},
        {"///", "", true, ""},
        {"a/b/c/", "", true, "a/b/c"},
        {"", "", false, ""},
    };
    for (const JoinCase& c : cases) {
        std::string path = c.base;
        EXPECT_EQ(FileUtils::RemoveSeparatorAtEnd(path), c.result) << c.base;
        EXPECT_EQ(path, c.expected) << c.base;
    }
}

TEST(RemoveSeparatorAtEnd, TextEndsAtFirstNul) {
    // The explicit length 9 carries the bytes behind the NUL into the string; a plain literal
    // would stop at "/a/b/".
    std::string path("/a/b/\0/c/", 9);
    EXPECT_TRUE(FileUtils::RemoveSeparatorAtEnd(path));
    EXPECT_EQ(path, "/a/b");
}

class ConvertPathToOSPathTest : public kximtest::MachineRootTest {};

TEST_F(ConvertPathToOSPathTest, BackslashesAndStandardizing) {
    // Backslashes are converted before dots are resolved: "/a\b/../c" becomes "/a/b/../c", then
    // "/a/c"; the reverse order would give "/c". The drive path doesn't start with a slash and
    // keeps its "..".
    const JoinCase cases[] = {
        {"\\Users\\x", "", true, "/Users/x"},
        {"/a//b/./c/", "", true, "/a/b/c"},
        {"C:\\dir\\..\\f", "", true, "C:/dir/../f"},
        {"/a\\b/../c", "", true, "/a/c"},
        {"", "", true, ""},
        {"/", "", true, "/"},
    };
    for (const JoinCase& c : cases) {
        std::string path = c.base;
        EXPECT_TRUE(FileUtils::ConvertPathToOSPath(path)) << c.base;
        EXPECT_EQ(path, c.expected) << c.base;
    }
}

TEST_F(ConvertPathToOSPathTest, ExpandsTildeToHome) {
    struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    std::string path = "~\\Library\\Logs";
    EXPECT_TRUE(FileUtils::ConvertPathToOSPath(path));
    EXPECT_EQ(path, root() + "/Users/" + entry->pw_name + "/Library/Logs");
}

TEST_F(ConvertPathToOSPathTest, InvalidUtf8OnlyGetsSeparatorsConverted) {
    // Bytes 0xFF and 0xFE can't occur in UTF-8, so "//" and "/./" stay, though the backslash is
    // still replaced.
    std::string path = "/a//b\\\xFF\xFE/./c";
    EXPECT_TRUE(FileUtils::ConvertPathToOSPath(path));
    EXPECT_EQ(path, "/a//b/\xFF\xFE/./c");
    std::string overlong = "/x\xC0\xAF/./y"; // an overlong '/' is not UTF-8
    EXPECT_TRUE(FileUtils::ConvertPathToOSPath(overlong));
    EXPECT_EQ(overlong, "/x\xC0\xAF/./y");
}

class AbsolutePathTest : public kximtest::MachineRootTest {};

TEST_F(AbsolutePathTest, ResolvesLinksAndDots) {
    kximtest::makeFolders(root() + "/real/sub");
    ASSERT_EQ(symlink((root() + "/real").c_str(), (root() + "/link").c_str()), 0);
    // The root may itself lie behind a link, so it is resolved first to give a comparable prefix.
    std::string resolvedRoot;
    ASSERT_TRUE(FileUtils::getAbsoluteFilePath(root(), resolvedRoot));
    std::string out;
    EXPECT_TRUE(FileUtils::getAbsoluteFilePath(root() + "/link/./sub/../sub", out));
    EXPECT_EQ(out, resolvedRoot + "/real/sub");
}

TEST_F(AbsolutePathTest, FailureCopiesInput) {
    const std::string missing = root() + "/none/child";
    // The old content shows that a failing call overwrites the output with its input.
    std::string out = "old";
    EXPECT_FALSE(FileUtils::getAbsoluteFilePath(missing, out));
    EXPECT_EQ(out, missing);
    out = "old";
    EXPECT_FALSE(FileUtils::getAbsoluteFilePath("", out));
    EXPECT_EQ(out, "");
    std::string tooLong(PATH_MAX + 100, 'a');
    EXPECT_FALSE(FileUtils::getAbsoluteFilePath(tooLong, out));
    EXPECT_EQ(out, tooLong);
}

TEST(GetParentDirectory, DirnameOfTheText) {
    // Trailing separators are ignored, but inner doubles stay: "//a//b//" gives "//a". Empty input
    // fails, where POSIX dirname would give ".".
    const JoinCase cases[] = {
        {"/a/b/", "", true, "/a"},
        {"/a/b", "", true, "/a"},
        {"name", "", true, "."},
        {"/", "", true, "/"},
        {"/a", "", true, "/"},
        {"a/b", "", true, "a"},
        {"//a//b//", "", true, "//a"},
        {"", "", false, ""},
    };
    for (const JoinCase& c : cases) {
        std::string path = c.base;
        EXPECT_EQ(FileUtils::GetParentDirectory(path), c.result) << c.base;
        EXPECT_EQ(path, c.expected) << c.base;
    }
}

TEST(GetFileNameFromPath, TextAfterLastSeparator) {
    // True doesn't mean a name was stored: without a separator the output keeps "old", while "/a/"
    // stores empty text.
    const JoinCase cases[] = {
        {"/a/b.txt", "old", true, "b.txt"},
        {"/a/", "old", true, ""},
        {"name", "old", true, "old"},
        {"", "old", true, "old"},
        {"/", "old", true, ""},
    };
    for (const JoinCase& c : cases) {
        std::string name = c.part;
        EXPECT_TRUE(FileUtils::GetFileNameFromPath(c.base, name)) << c.base;
        EXPECT_EQ(name, c.expected) << c.base;
    }
}

TEST(RenameExtension, CutsAtLastDotAnywhere) {
    // The last dot counts even inside a folder name, so "/a.d/b" is cut to "/a" before ".txt" is
    // added. The extension is appended as given, without supplying a dot.
    const JoinCase cases[] = {
        {"/a/b.log", ".txt", true, "/a/b.txt"},
        {"/a/b.log", "txt", true, "/a/btxt"},
        {"/a.d/b", ".txt", true, "/a.txt"},
        {"/a/b", ".txt", true, "/a/b.txt"},
        {"", ".txt", true, ".txt"},
        {"/a/b.tar.gz", "", true, "/a/b.tar"},
        {".profile", ".x", true, ".x"},
    };
    for (const JoinCase& c : cases)
        EXPECT_EQ(FileUtils::RenameExtension(c.base, c.part), c.expected) << c.base;
}

TEST(GetRelativePath, WalksBothTextsWithoutCase) {
    // Separator runs match as one and component ends aren't checked, so "/a/b" against "/a/bc/d"
    // leaves "c/d". Empty text can mean equal, shorter or different paths.
    const JoinCase cases[] = {
        {"/Users/X", "/users/x/Logs/a.log", true, "Logs/a.log"},
        {"/a/b", "/a//b/c", true, "c"},
        {"/a/b", "/a/bc/d", true, "c/d"},
        {"/a/b", "/a/x/yz", true, ""},
        {"/a/b", "/a/b", true, ""},
        {"/a/b/c", "/a/b", true, ""},
        {"/a/b", "/a/b/", true, ""},
        {"", "//x/y", true, "x/y"},
        {"", "///", true, ""},
        {"\\A\\B", "/a/b/c", true, "c"},
        {"/a/b", "\\a\\b\\\\c\\d", true, "c\\d"},
        {"/a/b/", "/a/b//c", true, "c"},
        {"/caf\xC3\xA9", "/CAF\xC3\xA9/x", true, "x"},
    };
    for (const JoinCase& c : cases)
        EXPECT_EQ(FileUtils::GetRelativePath(c.base, c.part), c.expected)
            << c.base << " | " << c.part;
}

} // namespace
