// The file copy that cuts a segment, under the link rule.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "logging/zolt.h"
#include "support/MachineRootTest.h"

namespace {

using kximtest::exists;
using kximtest::readFile;
using kximtest::writeFile;

// lstat looks at the link itself, where stat would follow it and describe the target. A path that
// does not exist gives false.
bool isSymlink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class ZoltCopyTest : public kximtest::MachineRootTest {
protected:
    void SetUp() override {
        MachineRootTest::SetUp();
        source = root() + "/logs/Install.log";
        destination = root() + "/logs/Install 2026-12-19 08-16-30.log";
        // More than one block, and not a multiple of the block size.
        content.reserve(10001);
        // The letters repeat every 26 bytes, which divides no power of two, so swapped or repeated
        // blocks of such a size would show. The last byte is 'q', since 10000 % 26 is 16.
        for (int i = 0; i < 10001; ++i) content.push_back(static_cast<char>('a' + i % 26));
        writeFile(source, content);
    }
    std::string source, destination, content;
};

TEST_F(ZoltCopyTest, CopiesEveryByteAndReplacesAnOlderFile) {
    // The older file is longer than the source. Without cutting it first, 9999 bytes of 'z' would
    // remain after the copy.
    writeFile(destination, std::string(20000, 'z'));
    ASSERT_TRUE(zolt::copyContentOfFileToFile(source, destination, false));
    EXPECT_EQ(readFile(destination), content);
}

TEST_F(ZoltCopyTest, EmptySourceGivesEmptyDestination) {
    writeFile(source, "");
    ASSERT_TRUE(zolt::copyContentOfFileToFile(source, destination, false));
    // Checked separately, so that a destination that was never created cannot pass for an empty
    // one.
    ASSERT_TRUE(exists(destination));
    EXPECT_EQ(readFile(destination), "");
}

TEST_F(ZoltCopyTest, SymbolicLinkIsReplacedByAPlainFile) {
    std::string target = root() + "/elsewhere/target";
    writeFile(target, "keep me");
    ASSERT_EQ(::symlink(target.c_str(), destination.c_str()), 0);
    ASSERT_TRUE(zolt::copyContentOfFileToFile(source, destination, false));
    EXPECT_FALSE(isSymlink(destination));
    EXPECT_EQ(readFile(destination), content);
    EXPECT_EQ(readFile(target), "keep me");
}

TEST_F(ZoltCopyTest, DanglingLinkIsRemovedAndItsTargetNeverMade) {
    std::string target = root() + "/elsewhere/never";
    kximtest::makeFolders(root() + "/elsewhere");
    // Opening a dangling link for creation would make the file it points to, so the link has to go
    // before the destination is opened.
    ASSERT_EQ(::symlink(target.c_str(), destination.c_str()), 0);
    ASSERT_TRUE(zolt::copyContentOfFileToFile(source, destination, false));
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(readFile(destination), content);
}

TEST_F(ZoltCopyTest, LinkGoesEvenWhenTheSourceIsUnreadable) {
    std::string target = root() + "/elsewhere/target";
    writeFile(target, "keep me");
    ASSERT_EQ(::symlink(target.c_str(), destination.c_str()), 0);
    // Removing the link does not depend on a readable source. The call fails, yet the destination
    // is gone and the link's target is untouched.
    EXPECT_FALSE(zolt::copyContentOfFileToFile(root() + "/missing.log", destination, false));
    EXPECT_FALSE(exists(destination));
    EXPECT_EQ(readFile(target), "keep me");
}

TEST_F(ZoltCopyTest, HardLinkedDestinationIsRefused) {
    std::string second = root() + "/elsewhere/second";
    writeFile(destination, "old");
    kximtest::makeFolders(root() + "/elsewhere");
    // Both names now stand for one file, so writing to the destination would change the other name
    // as well. Unlike a symbolic link, it is refused and not replaced.
    ASSERT_EQ(::link(destination.c_str(), second.c_str()), 0);
    EXPECT_FALSE(zolt::copyContentOfFileToFile(source, destination, false));
    EXPECT_EQ(readFile(destination), "old");
    EXPECT_EQ(readFile(second), "old");
    // A caller that allows links writes through.
    EXPECT_TRUE(zolt::copyContentOfFileToFile(source, destination, true));
    EXPECT_EQ(readFile(second), content);
}

TEST_F(ZoltCopyTest, LinkedParentFolderIsRefused) {
    std::string real = root() + "/real";
    kximtest::makeFolders(real);
    std::string linked = root() + "/linked";
    ASSERT_EQ(::symlink(real.c_str(), linked.c_str()), 0);
    // The last part of the path is a plain new name and the link is the folder above it, so
    // checking the destination alone would not find it.
    std::string through = linked + "/Install 2026-12-19 08-16-30.log";
    EXPECT_FALSE(zolt::copyContentOfFileToFile(source, through, false));
    EXPECT_FALSE(exists(real + "/Install 2026-12-19 08-16-30.log"));
}

TEST_F(ZoltCopyTest, LinksAllowedWritesThroughALink) {
    std::string target = root() + "/elsewhere/target";
    writeFile(target, "old");
    ASSERT_EQ(::symlink(target.c_str(), destination.c_str()), 0);
    // With links allowed the link stays in place and the bytes go to its target.
    ASSERT_TRUE(zolt::copyContentOfFileToFile(source, destination, true));
    EXPECT_TRUE(isSymlink(destination));
    EXPECT_EQ(readFile(target), content);
}

TEST_F(ZoltCopyTest, UnwritableDestinationFails) {
    std::string folder = root() + "/logs/a-folder";
    kximtest::makeFolders(folder);
    // A folder cannot be written as a file, whichever way the link rule is set.
    EXPECT_FALSE(zolt::copyContentOfFileToFile(source, folder, false));
    EXPECT_FALSE(zolt::copyContentOfFileToFile(source, folder, true));
}

TEST_F(ZoltCopyTest, FifoDestinationIsRefusedWithoutHanging) {
    // Opening a FIFO for writing normally blocks until a reader appears. There is none here, so a
    // plain open would hang the test.
    ASSERT_EQ(::mkfifo(destination.c_str(), 0600), 0);
    EXPECT_FALSE(zolt::copyContentOfFileToFile(source, destination, false));
}

TEST_F(ZoltCopyTest, FailedWriteIsReportedNotHidden) {
    // /dev/full accepts the open and fails every write: the copy must not report success.
    if (!exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::string full = "/dev/full";
    // Buffered bytes may fail only when they are flushed or the file is closed, so those steps
    // count towards the result too.
    EXPECT_FALSE(zolt::copyContentOfFileToFile(source, full, true));
}

} // namespace
