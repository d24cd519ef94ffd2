// The free functions of the logging framework: time texts, message expansion, path texts
// and the plain file functions.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "logging/zolt.h"
#include "support/MachineRootTest.h"
#include "support/ScopedEnvironment.h"

namespace {

using kximtest::readFile;
using kximtest::writeFile;

// A fixed zone keeps the date tests independent of the machine: UTC+3, no daylight saving.
class ZoltTimeTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        environment_.set("TZ", "XYZ-3");
    }
    static std::string localDate(time_t when) {
        struct tm parts {};
        localtime_r(&when, &parts);
        char text[32];
        strftime(text, sizeof text, "%Y-%m-%d", &parts);
        return text;
    }

private:
    kximtest::ScopedEnvironment environment_;
};

TEST_F(ZoltTimeTest, OffSetDateCountsWholeDaysOfSecondsFromNow) {
    // Read the clock on both sides, so a test that runs across midnight still has one answer.
    for (int days : {0, -1, -3, 2}) {
        // A marker text stands in the output beforehand, so a call that reports success without
        // writing anything fails the comparison below.
        time_t before = time(nullptr);
        std::string out = "unchanged";
        ASSERT_TRUE(zolt::getOffSetDate(out, days));
        time_t after = time(nullptr);
        // An offset of -3 means 259200 seconds before now. The two dates differ when midnight
        // falls between the two clock readings, and then either one is accepted.
        EXPECT_TRUE(out == localDate(before + days * 86400) ||
                    out == localDate(after + days * 86400))
            << days << " -> " << out;
    }
}

TEST_F(ZoltTimeTest, OffSetDateFarAwayDoesNotWrapRound) {
    std::string out;
    // The product is 3456000000, above the 32-bit limit of 2147483647. Wrapped round it would be
    // -838967296 seconds, a date about 26 years in the past, while the true result lies some 109
    // years ahead.
    ASSERT_TRUE(zolt::getOffSetDate(out, 40000)); // 40000 * 86400 exceeds a 32-bit int
    EXPECT_GT(std::stoi(out.substr(0, 4)), 2100) << out;
}

TEST_F(ZoltTimeTest, DatetimeHasFixedWidthLocalForm) {
    time_t before = time(nullptr);
    std::string out;
    ASSERT_TRUE(zolt::getDatetime(out));
    // The clock part uses hyphens just like the date, as in "2026-12-19 08-16-30". The form is 19
    // characters wide, which lets the tests cut out date and hour by position.
    ASSERT_TRUE(std::regex_match(out, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})"))) << out;
    time_t after = time(nullptr);
    std::string date = out.substr(0, 10);
    EXPECT_TRUE(date == localDate(before) || date == localDate(after)) << out;
}

TEST_F(ZoltTimeTest, DatetimeFollowsTheLocalZone) {
    std::string local;
    ASSERT_TRUE(zolt::getDatetime(local));
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    // The hour starts at index 11, after ten characters of date and one blank. With 22 hours UTC
    // the expected local hour is (22 + 3) % 24 = 1.
    int localHour = std::stoi(local.substr(11, 2));
    EXPECT_EQ(localHour, (utc.tm_hour + 3) % 24);
}

TEST_F(ZoltTimeTest, CurrentTimeIsNow) {
    timeval now {};
    zolt::getCurrentTime(now);
    // The two clocks are read one after the other, so a second may tick over between them; a
    // difference of one is therefore accepted.
    EXPECT_LE(std::labs(now.tv_sec - time(nullptr)), 1);
    EXPECT_LT(now.tv_usec, 1000000);
}

// getLogMessage takes a va_list, so this wrapper turns ordinary arguments into one and passes the
// result through.
int expand(char* buffer, unsigned long size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = zolt::getLogMessage(buffer, size, format, args);
    va_end(args);
    return result;
}

TEST(ZoltLogMessage, WritesAtMostSizeMinusTwoCharacters) {
    std::string big(5000, 'x');
    char buffer[4096];
    // The filler shows afterwards which bytes were not written.
    memset(buffer, '#', sizeof buffer);
    int result = expand(buffer, sizeof buffer, "%s", big.c_str());
    // The result is the full length of the expanded text, not the number of characters stored, so
    // a caller can notice that the text was cut.
    EXPECT_EQ(result, 5000);
    // Of 4096 bytes, 4094 hold text and the terminator takes index 4094. The last byte, index
    // 4095, keeps its '#'.
    EXPECT_EQ(strlen(buffer), 4094u);
    EXPECT_EQ(buffer[4095], '#');
}

TEST(ZoltLogMessage, ExpandsValues) {
    char buffer[64];
    EXPECT_EQ(expand(buffer, sizeof buffer, "%s=%d", "n", 42), 4);
    EXPECT_STREQ(buffer, "n=42");
}

TEST(ZoltLogMessage, NullArgumentsLeaveTheBufferUntouched) {
    char buffer[16] = "untouched";
    // The null stands in place of the argument list. The format holds two conversions that would
    // need arguments, so it must not be expanded at all.
    EXPECT_EQ(zolt::getLogMessage(buffer, sizeof buffer, "%s %n", nullptr), 0);
    EXPECT_STREQ(buffer, "untouched");
}

TEST(ZoltLogMessage, ZeroSizeWritesNothing) {
    char buffer[4] = "abc";
    // With no room for even a terminator the result is 0, not the 11 characters the text would
    // need.
    EXPECT_EQ(expand(buffer, 0, "%s", "longer text"), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST(ZoltText, StringFromInt) {
    EXPECT_EQ(zolt::getStringFromInt(0), "0");
    EXPECT_EQ(zolt::getStringFromInt(-42), "-42");
    EXPECT_EQ(zolt::getStringFromInt(2147483647), "2147483647");
    // The smallest int is written as a subtraction because 2147483648 alone does not fit an int.
    // It also has no positive counterpart, so converting by negating first would overflow.
    EXPECT_EQ(zolt::getStringFromInt(-2147483647 - 1), "-2147483648");
}

// ---- path texts ----

struct TwoArgCase {
    const char* path;
    // Stays empty in the tables for functions that take nothing besides the path.
    const char* argument;
    bool ok;
    // The text after the call. In the failing rows of the functions that edit a path in place, it
    // repeats the starting path.
    const char* expected;
};

TEST(ZoltPathText, AppendPath) {
    // Slashes at the joint collapse into one and a trailing slash is dropped. An empty path gains
    // no leading slash, so "" plus "b" stays relative. The last row is refused because the byte
    // 0xff cannot occur in UTF-8.
    const TwoArgCase cases[] = {
        {"/a", "b", true, "/a/b"},
        {"/a/", "b", true, "/a/b"},
        {"/a", "/b/", true, "/a/b"},
        {"/a//", "//b", true, "/a/b"},
        {"", "b", true, "b"},
        {"/", "b", true, "/b"},
        {"/a", "", true, "/a"},
        {"/a b", "c d.log", true, "/a b/c d.log"},
        {"/a", "\xff", false, "/a"},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(zolt::appendPath(path, c.argument), c.ok) << c.path << " + " << c.argument;
        EXPECT_EQ(path, c.expected) << c.path << " + " << c.argument;
    }
}

TEST(ZoltPathText, ExtensionEditing) {
    const TwoArgCase changes[] = {
        {"/a/b.log", "trace", true, "/a/b.trace"},
        {"ZOLT.log", "debug", true, "ZOLT.debug"},
        {"/a/b", "txt", true, "/a/b.txt"},
        {"/a.d/b", "txt", true, "/a.d/b.txt"},
        {"/a/b.tar.gz", "x", true, "/a/b.tar.x"},
        {"/a/.profile", "x", true, "/a/.profile.x"},
        {"/a/b.log", "", true, "/a/b."},
        {"", "x", false, ""},
        {"/", "x", false, "/"},
        {"/a/b.log", "c/d", false, "/a/b.log"},
    };
    for (const auto& c : changes) {
        std::string path = c.path;
        EXPECT_EQ(zolt::changeFileExtension(path, c.argument), c.ok) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
    const TwoArgCase adds[] = {
        {"/a/b", "log", true, "/a/b.log"},
        {"/a/b.old", "log", true, "/a/b.old.log"},
        {"/a/b/", "log", true, "/a/b.log"},
        {"/a/b", "", true, "/a/b."},
        {"/a/b.log", "", true, "/a/b.log."},
        {"", "log", false, ""},
    };
    for (const auto& c : adds) {
        std::string path = c.path;
        EXPECT_EQ(zolt::addFileExtension(path, c.argument), c.ok) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
    const TwoArgCase removes[] = {
        {"/a/Install.log", "", true, "/a/Install"},
        {"/a.d/b", "", true, "/a.d/b"},
        {"/a/b.tar.gz", "", true, "/a/b.tar"},
        {"/a/.hidden", "", true, "/a/.hidden"},
        {"b.", "", true, "b"},
        {"/", "", true, "/"},
        {"\xc3(", "", false, "\xc3("},
    };
    for (const auto& c : removes) {
        std::string path = c.path;
        EXPECT_EQ(zolt::removeFileExtension(path), c.ok) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

TEST(ZoltPathText, RemoveLastPathComponent) {
    // A trailing slash does not count as a component of its own. The root is its own parent, and a
    // bare name leaves an empty text.
    const TwoArgCase cases[] = {
        {"/a/b.log", "", true, "/a"},
        {"/a/b/", "", true, "/a"},
        {"/a", "", true, "/"},
        {"/", "", true, "/"},
        {"name", "", true, ""},
    };
    for (const auto& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(zolt::removeLastPathComponent(path), c.ok) << c.path;
        EXPECT_EQ(path, c.expected) << c.path;
    }
}

TEST(ZoltPathText, GetFileExtensionLooksAtTheLastDotAnywhere) {
    // Unlike the editing functions, this one does not stop at the last component, so "/a.d/b"
    // yields "d/b". A final dot succeeds with an empty extension, whereas no dot fails and keeps
    // the old output.
    const TwoArgCase cases[] = {
        {"/a/Install.log", "", true, "log"},
        {"/a.d/b", "", true, "d/b"},
        {"/a/b.", "", true, ""},
        {"/a/b", "", false, "kept"},
        {"", "", false, "kept"},
    };
    for (const auto& c : cases) {
        std::string extension = "kept";
        EXPECT_EQ(zolt::getFileExtension(c.path, extension), c.ok) << c.path;
        EXPECT_EQ(extension, c.expected) << c.path;
    }
}

TEST(ZoltPathText, BaseNameAndIsFileName) {
    // The results match those of POSIX basename, including "." for an empty path and "/" for the
    // root.
    const TwoArgCase names[] = {
        {"/a/b.log", "", true, "b.log"},
        {"/a/b/", "", true, "b"},
        {"", "", true, "."},
        {"/", "", true, "/"},
        {"plain", "", true, "plain"},
    };
    for (const auto& c : names) {
        std::string name = "old";
        EXPECT_EQ(zolt::getFilePathBaseName(c.path, name), c.ok) << c.path;
        EXPECT_EQ(name, c.expected) << c.path;
    }
    EXPECT_TRUE(zolt::isFileName("Install.log"));
    EXPECT_TRUE(zolt::isFileName("with blank.log"));
    EXPECT_FALSE(zolt::isFileName("sub/Install.log"));
    // A slash disqualifies the text wherever it stands, even at the end, where getFilePathBaseName
    // would drop it.
    EXPECT_FALSE(zolt::isFileName("Install.log/"));
    EXPECT_FALSE(zolt::isFileName("/Install.log"));
    EXPECT_FALSE(zolt::isFileName("\xff"));
}

// ---- files and folders ----

class ZoltFileTest : public kximtest::MachineRootTest {};

TEST_F(ZoltFileTest, ExistenceTestsTellFilesFromFolders) {
    std::string file = root() + "/f.txt";
    std::string folder = root() + "/d";
    writeFile(file, "x");
    kximtest::makeFolders(folder);
    std::string missing = root() + "/missing";
    EXPECT_TRUE(zolt::fileExistsAtPath(file));
    // Each function asks for the kind of entry as well as its existence, so a folder is no file
    // and a file is no folder.
    EXPECT_FALSE(zolt::fileExistsAtPath(folder));
    EXPECT_FALSE(zolt::fileExistsAtPath(missing));
    EXPECT_TRUE(zolt::folderExitsAtPath(folder));
    EXPECT_FALSE(zolt::folderExitsAtPath(file));
    EXPECT_FALSE(zolt::folderExitsAtPath(missing));
}

TEST_F(ZoltFileTest, CreateDirectoryPathMakesParentsAndAcceptsExisting) {
    std::string deep = root() + "/x/y/z";
    EXPECT_TRUE(zolt::createDirectoryPath(deep));
    EXPECT_TRUE(zolt::folderExitsAtPath(deep));
    // The second call finds the whole path in place, which counts as success.
    EXPECT_TRUE(zolt::createDirectoryPath(deep));
    writeFile(root() + "/file", "");
    // A plain file in the way is a failure, both as the last component and, in the next line, as a
    // parent.
    EXPECT_FALSE(zolt::createDirectoryPath(root() + "/file"));
    EXPECT_FALSE(zolt::createDirectoryPath(root() + "/file/sub"));
}

TEST_F(ZoltFileTest, RenameAndSize) {
    std::string from = root() + "/a.log";
    std::string to = root() + "/b.log";
    writeFile(from, "12345");
    long long size = -1;
    ASSERT_TRUE(zolt::getFileSize(from, size));
    EXPECT_EQ(size, 5);
    EXPECT_TRUE(zolt::renamePathToPath(from, to));
    // The old name is gone after the rename, so this call fails and must keep the 5 from the
    // successful one.
    EXPECT_FALSE(zolt::getFileSize(from, size));
    EXPECT_EQ(size, 5) << "left unchanged on failure";
    // The source no longer exists; the failed second rename must leave the moved file with its
    // content.
    EXPECT_FALSE(zolt::renamePathToPath(from, to));
    EXPECT_EQ(readFile(to), "12345");
}

TEST_F(ZoltTimeTest, AppendTimeStampToFileNamesADatedSegment) {
    std::string path = "/logs/Install.log";
    // The stamp goes between stem and extension, separated by a blank, as in "Install 2026-12-19
    // 08-16-30.log".
    ASSERT_TRUE(zolt::appendTimeStampToFile(path));
    EXPECT_TRUE(std::regex_match(
        path, std::regex(R"(/logs/Install \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.log)"))) << path;
    // Left to this module: a name without an extension gets the time stamp and no dot.
    std::string bare = "/logs/Install";
    ASSERT_TRUE(zolt::appendTimeStampToFile(bare));
    EXPECT_TRUE(std::regex_match(
        bare, std::regex(R"(/logs/Install \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2})"))) << bare;
}

} // namespace
