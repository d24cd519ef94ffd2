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
