#include "platform/PathStandardizer.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/MachineRoot.h"
#include "support/MachineRootTest.h"

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

class PathStandardizerTest : public kximtest::MachineRootTest {
protected:
    // The effective user's home under the fixture root.
    std::string home() const {
        // getpwuid returns storage that a later passwd call may overwrite, so the name is copied
        // into the result at once. Without an entry the result is empty, which the tilde test
        // rules out first.
        struct passwd* entry = getpwuid(geteuid());
        return entry ? root() + "/Users/" + entry->pw_name : std::string();
    }
};

TEST_F(PathStandardizerTest, StandardizesTextsWithoutTilde) {
    // A ".." is folded only in absolute paths, where it stops at the root: "/a/../../.." goes to
    // "/" and stays there. The relative "a/../b" keeps its "..", though "." and doubled slashes
    // are still dropped. Three dots are an ordinary name.
    const TextCase cases[] = {
        {"", ""},
        {"/", "/"},
        {"//", "/"},
        {"/a//b", "/a/b"},
        {"/a/./b/.", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/b///", "/a/b"},
        {"/a/b/../c", "/a/c"},
        {"/a/../../..", "/"},
        {"/..", "/"},
        {"/a/b/..", "/a"},
        {"a/./b", "a/b"},
        {"a//b/", "a/b"},
        {"a/../b", "a/../b"},
        {"../x", "../x"},
        {".", "."},
        {"./", "."},
        {"/with blank/\"quoted\"/caf\xC3\xA9", "/with blank/\"quoted\"/caf\xC3\xA9"},
        {"/a/...", "/a/..."},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(platform::standardizePath(c.input), c.expected) << "input: " << c.input;
}

TEST_F(PathStandardizerTest, ExpandsLeadingTildeOnly) {
    ASSERT_FALSE(home().empty());
    EXPECT_EQ(platform::standardizePath("~"), home());
    EXPECT_EQ(platform::standardizePath("~/Library//Logs/"), home() + "/Library/Logs");
    EXPECT_EQ(platform::standardizePath("/a/~/b"), "/a/~/b");
    EXPECT_EQ(platform::expandTilde("x~"), "x~");
}

TEST_F(PathStandardizerTest, ExpandsNamedUserAndKeepsUnknownOne) {
    struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    // Copied before the calls under test, which may look up passwd entries themselves and reuse
    // the storage behind entry.
    const std::string name = entry->pw_name;
    EXPECT_EQ(platform::expandTilde("~" + name + "/x"), root() + "/Users/" + name + "/x");
    EXPECT_EQ(platform::expandTilde("~no-such-user-kxim/x"), "~no-such-user-kxim/x");
    // The unknown user stays as text, yet the rest of the path is still cleaned.
    EXPECT_EQ(platform::standardizePath("~no-such-user-kxim//x"), "~no-such-user-kxim/x");
}

TEST_F(PathStandardizerTest, WithoutRootUsesPasswdHome) {
    platform::setMachineRoot("");
    struct passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    // The expected side is standardized too, so a trailing slash in the passwd entry makes no
    // difference.
    EXPECT_EQ(platform::expandTilde("~"), platform::standardizePath(entry->pw_dir));
}

TEST(PathComponents, DeletingLastComponent) {
    // The root is its own parent, while a lone relative name leaves an empty text. A loop that
    // climbs until the text is empty would therefore never end on an absolute path.
    const TextCase cases[] = {
        {"/a/b", "/a"}, {"/a/b/", "/a"},  {"/a", "/"},   {"/", "/"},   {"//", "/"},
        {"a", ""},      {"", ""},         {"a/b", "a"},  {"/a//b", "/a"}, {"//a", "/"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(platform::deletingLastPathComponent(c.input), c.expected)
            << "input: " << c.input;
}

TEST(PathComponents, LastComponent) {
    const TextCase cases[] = {
        {"/a/b.txt", "b.txt"}, {"/a/b/", "b"}, {"/", "/"}, {"", ""}, {"name", "name"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(platform::lastPathComponent(c.input), c.expected) << "input: " << c.input;
}

TEST(PathComponents, DropTooLongAncestors) {
    const std::string name(100, 'n');
    std::string many;
    while (many.size() < 3 * PATH_MAX)
        many += "/" + name + "//";
    // The longest ancestor that is shorter than PATH_MAX, cut as deletingLastPathComponent cuts.
    auto climbed = [](std::string text) {
        while (text.size() >= PATH_MAX)
            text = platform::deletingLastPathComponent(text);
        return text;
    };
    const std::string expected = climbed(many);
    const std::string giant(PATH_MAX + 5, 'g');
    // A path of exactly PATH_MAX bytes already names nothing; one byte less still does.
    std::string parentOfExact;
    while (parentOfExact.size() + 1 + name.size() < size_t(PATH_MAX) - 2)
        parentOfExact += "/" + name;
    const std::string exact =
        parentOfExact + "/" + std::string(PATH_MAX - parentOfExact.size() - 1, 'x');
    const std::string belowLimit = exact.substr(0, exact.size() - 1);
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {exact, parentOfExact},
        {belowLimit, belowLimit},
        {exact + "/tail", parentOfExact},
        {"", ""},
        {"/a/b/", "/a/b/"},
        {"a//b", "a//b"},
        {many, expected},
        {"rel" + many, climbed("rel" + many)},
        {"/" + giant + many, "/" + giant},
        {"//" + giant + "//", "//" + giant + "//"},
        {giant + many, giant},
    };
    for (const Case& c : cases) {
        std::string path = c.input;
        platform::dropTooLongAncestors(path);
        EXPECT_EQ(path, c.expected) << c.input.substr(0, 40);
    }
    EXPECT_LT(expected.size(), size_t(PATH_MAX));
    EXPECT_GT(expected.size(), size_t(PATH_MAX) - name.size() - 4);
    EXPECT_EQ(exact.size(), size_t(PATH_MAX));
}

TEST(PathComponents, VeryLongTextDoesNotCrash) {
    std::string path;
    // Each round is 8 characters that cancel out, so 24000 characters come before the only part
    // that stays.
    for (int i = 0; i < 3000; ++i)
        path += "/./x/..";
    path += "/end";
    EXPECT_EQ(platform::standardizePath(path), "/end");
}

} // namespace
