#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/MachineRootTest.h"
#include "utils/FileUtils.h"

namespace {

using ZOLTUtils::FileUtils;

class FileUtilsContentTest : public kximtest::MachineRootTest {
protected:
    std::vector<std::string> entriesOf(const std::string &folder) {
        std::vector<std::string> list;
        FileUtils::GetFilePathsAtPath(folder, list, true);
        return list;
    }
    // A sparse file of the given size: no disk space, no memory.
    void makeSparse(const std::string &path, off_t size) {
        // O_TRUNC matters because the size test reuses one path: the second case starts from an
        // empty file. A failed ASSERT here returns from this helper only, not from the test that
        // called it.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        close(fd);
    }
};

// The length is given because a constructor taking just the pointer would stop at the first NUL
// and keep only "a". The bytes cover what a text-minded reader or writer could lose: embedded
// NULs, a byte that is not valid UTF-8, and a final newline.
const std::string kBinary("a\0b\0\xFF\n", 6);

// Three writes to one path: binary content, a replacement with links allowed, and empty content,
// which must leave an empty file rather than the old text. The folder listing is compared as a
// whole, so a leftover under any listed name would show up as a second entry.
TEST_F(FileUtilsContentTest, WritesAllBytesAtomically) {
    std::string folder = root() + "/out";
    kximtest::makeFolders(folder);
    std::string path = folder + "/summary.htm";
    ASSERT_TRUE(FileUtils::CreateFileWithContentAtPath(path, kBinary));
    EXPECT_EQ(kximtest::readFile(path), kBinary);
    ASSERT_TRUE(FileUtils::CreateFileWithContentAtPath(path, "second", nullptr, true));
    EXPECT_EQ(kximtest::readFile(path), "second");
    ASSERT_TRUE(FileUtils::CreateFileWithContentAtPath(path, ""));
    EXPECT_EQ(kximtest::readFile(path), "");
    // No temporary file stays behind.
    EXPECT_EQ(entriesOf(folder), std::vector<std::string>{path});
}

// Unlike the copy and move functions, this one does not make a missing parent: the last check
// shows that "absent" was not created by the failed write.
TEST_F(FileUtilsContentTest, RefusesEmptyPathsMissingParentsAndFolders) {
    EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath("", "x"));
    EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(root() + "/absent/file", "x"));
    kximtest::makeFolders(root() + "/folder");
    EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(root() + "/folder", "x"));
    EXPECT_FALSE(kximtest::exists(root() + "/absent"));
}

TEST_F(FileUtilsContentTest, TextFormReadsUTF8AndMarkedUnicode) {
    const std::string cafe = "caf\xC3\xA9 \xF0\x9F\x98\x80"; // café 😀
    // Lengths are explicit because the encoded texts contain NULs, and some literals are split
    // after \xFE because a following "c" or "a" would be read as another hex digit. The UTF-32
    // little-endian mark FF FE 00 00 begins with the UTF-16 one, so the longer mark has to be
    // tried first. The surrogates D83D DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, the emoji.
    // The UTF-8 mark stays in the text. The value 0x110000 is one past the last Unicode code
    // point.
    struct Case {
        const char *name;
        std::string bytes;
        bool ok;
        std::string text;
    } cases[] = {
        {"utf8", cafe, true, cafe},
        {"utf8 with mark", "\xEF\xBB\xBF" + cafe, true, "\xEF\xBB\xBF" + cafe},
        {"empty", "", true, ""},
        {"utf16le",
         std::string("\xFF\xFE"
                     "c\0a\0f\0\xE9\0 \0\x3D\xD8\x00\xDE",
                     16),
         true, cafe},
        {"utf16be", std::string("\xFE\xFF\0c\0a\0f\0\xE9\0 \xD8\x3D\xDE\x00", 16), true, cafe},
        {"utf32le",
         std::string("\xFF\xFE\0\0"
                     "c\0\0\0\xE9\0\0\0\x00\xF6\x01\0",
                     16),
         true, "c\xC3\xA9\xF0\x9F\x98\x80"},
        {"utf32be", std::string("\0\0\xFE\xFF\0\0\0c\0\0\0\xE9", 12), true, "c\xC3\xA9"},
        {"latin1 without mark", "caf\xE9", false, ""},
        {"utf16 odd length",
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         false, ""},
        {"utf16 lone surrogate", std::string("\xFF\xFE\x00\xDC", 4), false, ""},
        {"utf16 high surrogate at end",
         std::string("\xFF\xFE"
                     "a\0\x3D\xD8",
                     6),
         false, ""},
        {"utf32 beyond unicode", std::string("\0\0\xFE\xFF\0\x11\0\0", 8), false, ""},
        {"utf8 mark then invalid", "\xEF\xBB\xBF\xFF", false, ""},
    };
    for (const Case &c : cases) {
        std::string path = root() + "/text-" + c.name;
        kximtest::writeFile(path, c.bytes);
        // The preset shows that a failed decode hands out no partial text, even when valid
        // characters came before the bad ones.
        std::string text = "untouched";
        EXPECT_EQ(FileUtils::LoadContentOfFileAtPath(path, text), c.ok) << c.name;
        EXPECT_EQ(text, c.ok ? c.text : std::string("untouched")) << c.name;
    }
}

TEST_F(FileUtilsContentTest, TextFormFailsForMissingPathsAndFolders) {
    std::string text = "untouched";
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(root() + "/absent", text));
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(root(), text));
    EXPECT_EQ(text, "untouched");
}

TEST_F(FileUtilsContentTest, ByteFormsReadTheWholeFileOrItsHead) {
    std::string path = root() + "/bytes";
    kximtest::writeFile(path, kBinary);
    std::vector<char> bytes = {'o', 'l', 'd'};
    ASSERT_TRUE(FileUtils::LoadContentOfFileAtPath(path, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kBinary);

    // The limit is an upper bound, not a required size: 1000 on a 6-byte file succeeds with 6
    // bytes, and 0 succeeds with none. Limit 3 ends at "b", just past the first NUL.
    struct Case {
        unsigned long limit;
        std::string expected;
    } cases[] = {{0, ""}, {1, "a"}, {3, kBinary.substr(0, 3)}, {6, kBinary}, {1000, kBinary}};
    for (const Case &c : cases) {
        bytes = {'o', 'l', 'd'};
        ASSERT_TRUE(FileUtils::LoadContentOfFileAtPath(path, c.limit, bytes)) << c.limit;
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.expected) << c.limit;
    }
}

// The old "x" must be gone after success on an empty file as well as after failure, so a caller
// that ignores the result cannot mistake earlier bytes for the file's content.
TEST_F(FileUtilsContentTest, ByteFormsEmptyTheVectorOnEveryOutcome) {
    std::string empty = root() + "/empty";
    kximtest::writeFile(empty, "");
    std::vector<char> bytes = {'x'};
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(empty, bytes));
    EXPECT_TRUE(bytes.empty());
    bytes = {'x'};
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(root() + "/absent", bytes));
    EXPECT_TRUE(bytes.empty());
    bytes = {'x'};
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(root() + "/absent", 5, bytes));
    EXPECT_TRUE(bytes.empty());
    bytes = {'x'};
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(root(), bytes));
    EXPECT_TRUE(bytes.empty());
}

// A plain blocking open for reading would wait here for a writer and hang the suite. With no
// writer a read reports end of file at once, which counts as success with no bytes.
TEST_F(FileUtilsContentTest, FifoWithoutWriterGivesNothingAndDoesNotBlock) {
    std::string fifo = root() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<char> bytes = {'x'};
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(fifo, bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(FileUtilsContentTest, FilesOf2GiBOrMoreAreRefusedWithoutWrapping) {
    // 2^31 is the first size that does not fit a signed 32-bit count and would turn into -2^31;
    // 2^32 + 5 cut to 32 bits leaves 5, which would pass for a tiny file.
    struct Case {
        off_t size;
    } cases[] = {{off_t(1) << 31}, {(off_t(1) << 32) + 5}};
    for (const Case &c : cases) {
        std::string path = root() + "/huge";
        makeSparse(path, c.size);
        std::vector<char> bytes = {'x'};
        // A 32-bit count would come out negative or as 5: neither may be taken.
        EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(path, bytes)) << c.size;
        EXPECT_TRUE(bytes.empty());
        bytes = {'x'};
        // A limit as large as the file asks for all of it, so it is refused like the form without
        // a limit. The refusal depends on how much would be read, not on the file's size alone, as
        // the 16-byte read below shows.
        EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(path, (unsigned long)(c.size), bytes));
        EXPECT_TRUE(bytes.empty());
        // The head of the file can still be had.
        ASSERT_TRUE(FileUtils::LoadContentOfFileAtPath(path, 16, bytes)) << c.size;
        // Parts of a sparse file that were not written read as zero bytes.
        EXPECT_EQ(bytes, std::vector<char>(16, '\0'));
        unsigned long long size = 0;
        ASSERT_TRUE(FileUtils::GetFileSize(path, size));
        EXPECT_EQ(size, static_cast<unsigned long long>(c.size));
        std::string text = "untouched";
        EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(path, text));
        EXPECT_EQ(text, "untouched");
    }
}

TEST_F(FileUtilsContentTest, SizeOfTheItemItself) {
    std::string file = root() + "/file";
    kximtest::writeFile(file, "12345");
    std::string link = root() + "/a-link";
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    unsigned long long size = 99;
    ASSERT_TRUE(FileUtils::GetFileSize(file, size));
    EXPECT_EQ(size, 5u);
    ASSERT_TRUE(FileUtils::GetFileSize(link, size));
    // A symbolic link's size is the length of the path it stores, so this compares with the length
    // of the string "file", not with the 5 bytes of the file it leads to.
    EXPECT_EQ(size, file.size());
    size = 99;
    EXPECT_FALSE(FileUtils::GetFileSize(root() + "/absent", size));
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_FALSE(FileUtils::GetFileSize("", size));
    EXPECT_EQ(size, 0u);
}

} // namespace
