/*
 * Checks how mount table text is parsed, how Linux file system types are renamed, and how a path
 * is resolved to the mount that holds it. The parsing and naming tests feed fixed strings and so
 * give the same result on any machine. The fixture tests ask the running system and rely on a
 * mounted /proc. A failed lookup has to return false and leave the output argument as it was, with
 * the reason for an unusable path left in errno.
 */
#include "platform/Mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "support/MachineRootTest.h"

namespace {

TEST(MountInfoParsing, ReadsFieldsAroundOptionalTags) {
    // Between the mount options and the lone "-" stand zero or more tags: the first line has one,
    // the second two, the third none. Seven lines give four entries, because the last three lack
    // fields, carry a device number that is not numeric, or end at the separator.
    const std::string content =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "36 22 0:31 / /mnt/my\\040share rw master:3 shared:7 - cifs //srv/share rw,vers=3\n"
        "40 22 0:40 / /mnt/nfs rw - nfs4 server:/export rw\n"
        "41 22 0:41 / /proc rw,nosuid - proc proc rw\n"
        "garbage line\n"
        "42 22 x:y / /bad rw - ext4 /dev/sdb rw\n"
        "43 22 0:44 / /short rw -\n";
    const auto entries = platform::parseMountInfo(content);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].mountPoint, "/");
    EXPECT_EQ(entries[0].source, "/dev/sda1");
    EXPECT_EQ(entries[0].fsType, "ext4");
    EXPECT_EQ(entries[0].major, 8u);
    EXPECT_EQ(entries[0].minor, 1u);
    // A blank separates fields, so one inside a path is written as the octal escape \040 and has
    // to be decoded.
    EXPECT_EQ(entries[1].mountPoint, "/mnt/my share");
    EXPECT_EQ(entries[1].fsType, "cifs");
    EXPECT_EQ(entries[1].source, "//srv/share");
    EXPECT_EQ(entries[2].source, "server:/export");
    EXPECT_EQ(entries[3].fsType, "proc");
}

TEST(MountInfoParsing, EmptyAndTruncatedTexts) {
    EXPECT_TRUE(platform::parseMountInfo("").empty());
    EXPECT_TRUE(platform::parseMountInfo("1 2 3").empty());
    // Nothing follows the type here, so the source is missing and the line is dropped. The next
    // text adds it and the same mount point is accepted.
    EXPECT_TRUE(platform::parseMountInfo("22 1 8:1 / /a\\04 rw - ext4").empty());
    const auto odd = platform::parseMountInfo("22 1 8:1 / /a\\04 rw - ext4 src rw\n");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].mountPoint, "/a\\04"); // an incomplete escape stays as written
}

TEST(MacTypeNames, SmbClientsAreSmbfs) {
    EXPECT_EQ(platform::macFileSystemTypeName("cifs"), "smbfs");
    EXPECT_EQ(platform::macFileSystemTypeName("smb3"), "smbfs");
    EXPECT_EQ(platform::macFileSystemTypeName("nfs"), "nfs");
    EXPECT_EQ(platform::macFileSystemTypeName("ext4"), "ext4");
}

class MountsTest : public kximtest::MachineRootTest {};

TEST_F(MountsTest, FileSystemOfRealPaths) {
    platform::MountEntry entry;
    ASSERT_TRUE(platform::fileSystemOfPath("/", entry));
    EXPECT_EQ(entry.mountPoint, "/");
    // This path lies below both "/" and "/proc"; the deeper mount has to win.
    ASSERT_TRUE(platform::fileSystemOfPath("/proc/self", entry));
    EXPECT_EQ(entry.mountPoint, "/proc");
    EXPECT_EQ(entry.fsType, "proc");
    ASSERT_TRUE(platform::fileSystemOfPath(root(), entry));
    struct stat st;
    ASSERT_EQ(stat(root().c_str(), &st), 0);
    // The chosen mount point contains the folder.
    EXPECT_EQ(root().compare(0, entry.mountPoint.size(), entry.mountPoint), 0);
}

TEST_F(MountsTest, MissingOrLongPathsSetErrno) {
    platform::MountEntry entry;
    // A marker that the four failing calls below must not overwrite.
    entry.mountPoint = "untouched";
    EXPECT_FALSE(platform::fileSystemOfPath(root() + "/none", entry));
    EXPECT_EQ(errno, ENOENT);
    // A single component of 300 characters exceeds the 255 bytes Linux allows for a name, so this
    // fails however short the whole path is.
    EXPECT_FALSE(platform::fileSystemOfPath(root() + "/" + std::string(300, 'n'), entry));
    EXPECT_EQ(errno, ENAMETOOLONG);
    kximtest::writeFile(root() + "/file", "x");
    EXPECT_FALSE(platform::fileSystemOfPath(root() + "/file/below", entry));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_FALSE(platform::fileSystemOfPath("", entry));
    EXPECT_EQ(entry.mountPoint, "untouched");
}

TEST_F(MountsTest, FollowsLinksToOtherFileSystems) {
    // The link itself lies in the fixture folder, so the answer /proc shows that the target's file
    // system counts, not the link's.
    ASSERT_EQ(symlink("/proc", (root() + "/procLink").c_str()), 0);
    platform::MountEntry entry;
    ASSERT_TRUE(platform::fileSystemOfPath(root() + "/procLink", entry));
    EXPECT_EQ(entry.mountPoint, "/proc");
}

TEST_F(MountsTest, CaseSensitivityAndNames) {
    bool sensitive = false;
    ASSERT_TRUE(platform::volumeSupportsCaseSensitiveNames("/proc", sensitive));
    EXPECT_TRUE(sensitive);
    bool untouched = false;
    EXPECT_FALSE(platform::volumeSupportsCaseSensitiveNames(root() + "/none", untouched));
    std::string name;
    ASSERT_TRUE(platform::volumeName("/proc/self", name));
    EXPECT_EQ(name, "proc");
    name = "untouched";
    EXPECT_FALSE(platform::volumeName(root() + "/none", name));
    EXPECT_EQ(name, "untouched");
}

} // namespace
