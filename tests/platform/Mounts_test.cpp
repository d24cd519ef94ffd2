#include "platform/Mounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/MountedVolumes.h"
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

TEST(MountInfoParsing, DecodesEveryOctalEscape) {
    // The kernel writes a blank, a tab, a newline and a backslash as three octal digits.
    const struct {
        const char* written;
        const char* decoded;
    } cases[] = {
        {"\\040", " "}, {"\\011", "\t"}, {"\\012", "\n"}, {"\\134", "\\"}, {"\\134\\134", "\\\\"},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("22 1 8:1 / /mnt/a") + c.written +
                                 "b rw - ext4 /dev/a" + c.written + " rw\n";
        const auto entries = platform::parseMountInfo(line);
        ASSERT_EQ(entries.size(), 1u) << c.written;
        EXPECT_EQ(entries[0].mountPoint, std::string("/mnt/a") + c.decoded + "b") << c.written;
        EXPECT_EQ(entries[0].source, std::string("/dev/a") + c.decoded) << c.written;
    }
}

TEST(MacTypeNames, SmbClientsAreSmbfs) {
    EXPECT_EQ(platform::macFileSystemTypeName("cifs"), "smbfs");
    EXPECT_EQ(platform::macFileSystemTypeName("smb3"), "smbfs");
    EXPECT_EQ(platform::macFileSystemTypeName("smb2"), "smbfs");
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

// The choice between the mounts of a table of the test's own. In the lines, "R" stands for the
// fixture root and "D" for the device the fixture root reports.
class MountChoiceTest : public MountsTest {
protected:
    void TearDown() override {
        platform::setMountedVolumeSources("", "");
        MountsTest::TearDown();
    }
    std::string expand(const std::string& text) {
        struct stat st;
        EXPECT_EQ(stat(root().c_str(), &st), 0);
        const std::string device =
            std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
        std::string out;
        for (char c : text) {
            out += c == 'R' ? root() : c == 'D' ? device : std::string(1, c);
        }
        return out;
    }
};

TEST_F(MountChoiceTest, LongestMountPointOnThePathsDevice) {
    kximtest::writeFile(root() + "/sub/x", "x");
    kximtest::writeFile(root() + "/a b/x", "x");
    const struct {
        const char* name;
        const char* table;
        const char* path;
        const char* mountPoint;
        const char* type;
    } cases[] = {
        {"a longer mount of another device is passed over",
         "1 0 250:1 / / rw - other /dev/o rw\n2 1 D / R rw - mine /dev/m rw\n"
         "3 2 250:2 / R/sub rw - longer /dev/l rw\n",
         "R/sub/x", "R", "mine"},
        {"a later mount at the same point lies on top",
         "1 0 250:1 / / rw - other /dev/o rw\n2 1 D / R rw - under /dev/u rw\n"
         "3 1 D / R rw - over /dev/v rw\n",
         "R/sub/x", "R", "over"},
        {"without the device the longest containing mount point",
         "1 0 250:1 / / rw - other /dev/o rw\n2 1 250:2 / R rw - mine /dev/m rw\n"
         "3 1 250:3 / R/elsewhere rw - apart /dev/e rw\n",
         "R/sub/x", "R", "mine"},
        {"a mount point that only begins like a folder of the path",
         "1 0 D / / rw - top /dev/t rw\n2 1 D / R/su rw - prefix /dev/p rw\n", "R/sub/x", "/",
         "top"},
        {"an escaped mount point",
         "1 0 250:1 / / rw - other /dev/o rw\n2 1 D / R/a\\040b rw - blank /dev/b rw\n",
         "R/a b/x", "R/a b", "blank"},
    };
    for (const auto& c : cases) {
        kximtest::writeFile(root() + "/mountinfo", expand(c.table));
        platform::setMountedVolumeSources(root() + "/mountinfo", "");
        platform::MountEntry entry;
        ASSERT_TRUE(platform::fileSystemOfPath(expand(c.path), entry)) << c.name;
        EXPECT_EQ(entry.mountPoint, expand(c.mountPoint)) << c.name;
        EXPECT_EQ(entry.fsType, c.type) << c.name;
    }
}

TEST(NetworkTypes, NetworkClientsOnly) {
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "smb2", "smbfs", "afpfs",
                             "fuse.sshfs", "9p", "afs", "ceph", "glusterfs"})
        EXPECT_TRUE(platform::isNetworkFileSystemType(type)) << type;
    for (const char* type : {"ext4", "xfs", "btrfs", "tmpfs", "overlay", "proc", "sysfs",
                             "devtmpfs", "cgroup2", "fuse", "fuse.portal", "squashfs", ""})
        EXPECT_FALSE(platform::isNetworkFileSystemType(type)) << type;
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
