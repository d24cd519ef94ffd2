#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "platform/MountedVolumes.h"
#include "platform/Mounts.h"
#include "support/MachineRootTest.h"
#include "utils/FileUtils.h"

namespace {

using ZOLTUtils::FileUtils;

class VolumesTest : public kximtest::MachineRootTest {
protected:
    // The mount point that holds the fixture root, as the mount table gives it.
    std::string rootVolume() {
        // The expected value is looked up at run time, since the fixture's root may be on any
        // mount of the machine.
        platform::MountEntry entry;
        EXPECT_TRUE(platform::fileSystemOfPath(root(), entry));
        return entry.mountPoint;
    }
};

TEST_F(VolumesTest, VolumePathOfExistingAndMissingPaths) {
    std::string mountPoint;
    ASSERT_TRUE(FileUtils::GetVolumePath("/", mountPoint));
    EXPECT_EQ(mountPoint, "/");
    ASSERT_TRUE(FileUtils::GetVolumePath("/proc/self/status", mountPoint));
    EXPECT_EQ(mountPoint, "/proc");
    const std::string expected = rootVolume();
    // None of the folders below the root exist, so the answer must come from the nearest ancestor
    // that does, with the slash at the end ignored.
    ASSERT_TRUE(FileUtils::GetVolumePath(root() + "/not/yet/there/", mountPoint));
    EXPECT_EQ(mountPoint, expected);
    // Climbing from "x" over the missing entry ends at /proc itself, not at the root volume.
    ASSERT_TRUE(FileUtils::GetVolumePath("/proc/no-such-entry-kxim/x", mountPoint));
    EXPECT_EQ(mountPoint, "/proc");
}

TEST_F(VolumesTest, VolumePathClimbsOverTooLongNames) {
    const std::string expected = rootVolume();
    std::string mountPoint;
    // 300 characters exceed the usual limit of 255 for one name, so the system reports a name that
    // is too long instead of a missing file. Climbing has to go on after that error too.
    ASSERT_TRUE(FileUtils::GetVolumePath(root() + "/" + std::string(300, 'n') + "/x",
                                         mountPoint));
    EXPECT_EQ(mountPoint, expected);
    std::string huge = root();
    // At 8 characters per round this gives close to 25000 levels, far beyond the system's limit
    // for a whole path. The climb has to get through them without one nested call per level.
    while (huge.size() < 200000)
        huge += "/segment";
    ASSERT_TRUE(FileUtils::GetVolumePath(huge + "///", mountPoint));
    EXPECT_EQ(mountPoint, expected);
}

TEST_F(VolumesTest, VolumePathRefusals) {
    kximtest::writeFile(root() + "/file", "x");
    // Relative paths are refused because they have no fixed starting point. The last path goes
    // below a regular file, so it could not be created later, unlike a path that is merely
    // missing.
    for (const std::string& bad : {std::string(), std::string("relative/path"),
                                   std::string("./x"), root() + "/file/below"}) {
        std::string mountPoint = "untouched";
        EXPECT_FALSE(FileUtils::GetVolumePath(bad, mountPoint)) << bad;
        EXPECT_EQ(mountPoint, "untouched") << bad;
    }
}

TEST_F(VolumesTest, VolumeRootIsTheExactMountPoint) {
    EXPECT_TRUE(FileUtils::IsVolumeRoot("/"));
    EXPECT_TRUE(FileUtils::IsVolumeRoot("/proc"));
    // The text is compared as given: the same folder with a slash at the end does not count as the
    // mount point.
    EXPECT_FALSE(FileUtils::IsVolumeRoot("/proc/"));
    EXPECT_FALSE(FileUtils::IsVolumeRoot("/proc/self"));
    EXPECT_FALSE(FileUtils::IsVolumeRoot(root() + "/Applications"));
    EXPECT_FALSE(FileUtils::IsVolumeRoot("/no-such-folder-kxim"));
    EXPECT_FALSE(FileUtils::IsVolumeRoot(""));
    EXPECT_FALSE(FileUtils::IsVolumeRoot("proc"));
}

TEST_F(VolumesTest, VolumeName) {
    std::string name = "untouched";
    ASSERT_TRUE(FileUtils::GetVolumeNameOfPath("/proc/self", name));
    EXPECT_EQ(name, "proc");
    name = "untouched";
    EXPECT_FALSE(FileUtils::GetVolumeNameOfPath("", name));
    EXPECT_FALSE(FileUtils::GetVolumeNameOfPath("relative", name));
    // Asked of the path itself: a path that is not there has no volume to name.
    EXPECT_FALSE(FileUtils::GetVolumeNameOfPath("/proc/no-such-entry-kxim", name));
    // One check covers the three refusals above, because the text was last reset before them.
    EXPECT_EQ(name, "untouched");
}

TEST_F(VolumesTest, VolumeWithoutNameGivesNoAnswer) {
    // The start-up volume has a name only when its device carries a label; without one the
    // answer is false and the caller's text stays, never true with an empty name.
    std::string name = "untouched";
    if (FileUtils::GetVolumeNameOfPath("/", name)) {
        EXPECT_FALSE(name.empty());
    } else {
        EXPECT_EQ(name, "untouched");
    }
    std::string viaPlatform = "untouched";
    // The platform call succeeds even without a label and then gives an empty name; FileUtils
    // turns that case into false, which the next line compares.
    ASSERT_TRUE(platform::volumeName("/", viaPlatform));
    EXPECT_EQ(FileUtils::GetVolumeNameOfPath("/", name), !viaPlatform.empty());
}

TEST_F(VolumesTest, CaseSensitivity) {
    bool sensitive = false;
    ASSERT_TRUE(FileUtils::isDriveCaseSensitive("/proc", sensitive));
    EXPECT_TRUE(sensitive);
    // Starts as false, so a failed call that set it to true would be noticed below.
    bool untouched = false;
    EXPECT_FALSE(FileUtils::isDriveCaseSensitive(root() + "/none", untouched));
    EXPECT_FALSE(FileUtils::isDriveCaseSensitive("", untouched));
    EXPECT_FALSE(untouched);
}

TEST_F(VolumesTest, NetworkDriveFollowsTheType) {
    EXPECT_FALSE(FileUtils::isPathANetworkDrive(""));
    EXPECT_FALSE(FileUtils::isPathANetworkDrive(root() + "/none"));
    // Mounted from "proc" and "sysfs", no device paths, yet local.
    EXPECT_FALSE(FileUtils::isPathANetworkDrive("/proc"));
    EXPECT_FALSE(FileUtils::isPathANetworkDrive("/sys"));
    EXPECT_FALSE(FileUtils::isPathANetworkDrive(root()));
}

// A mount table of the test's own that mounts the fixture root, its device being the one the
// folder reports.
class MountTableTest : public VolumesTest {
protected:
    void TearDown() override {
        platform::setMountedVolumeSources("", "");
        VolumesTest::TearDown();
    }
    void useTable(const std::string& lines) {
        kximtest::writeFile(root() + "/mountinfo", lines);
        platform::setMountedVolumeSources(root() + "/mountinfo", "");
    }
    std::string rootDevice() {
        struct stat st;
        EXPECT_EQ(stat(root().c_str(), &st), 0);
        return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    }
};

TEST_F(MountTableTest, NetworkDriveByTypeWhateverTheSource) {
    kximtest::writeFile(root() + "/file", "x");
    struct Case {
        const char* type;
        const char* source;
        bool network;
    } cases[] = {
        {"nfs", "server:/export", true},
        {"nfs4", "server:/export", true},
        {"cifs", "//server/share", true},
        {"smb3", "//server/share", true},
        {"smb2", "//server/share", true},
        {"fuse.sshfs", "user@host:/home", true},
        {"9p", "share", true},
        {"afs", "AFS", true},
        {"ceph", "10.0.0.1:/", true},
        {"glusterfs", "host:/volume", true},
        {"tmpfs", "tmpfs", false},
        {"overlay", "overlay", false},
        {"proc", "proc", false},
        {"sysfs", "sysfs", false},
        {"ext4", "/dev/sda1", false},
        {"fuse.portal", "portal", false},
    };
    for (const Case& c : cases) {
        useTable("20 1 250:250 / / rw - ext4 /dev/other rw\n21 20 " + rootDevice() + " / " +
                 root() + " rw - " + c.type + " " + c.source + " rw\n");
        EXPECT_EQ(FileUtils::isPathANetworkDrive(root() + "/file"), c.network) << c.type;
    }
}

TEST_F(MountTableTest, VolumeRootsWhereTheTableCannotAnswer) {
    // The machine's own table, read before it is replaced, is the reference.
    std::string expected;
    ASSERT_TRUE(FileUtils::GetVolumePath(root(), expected));
    kximtest::makeFolders(root() + "/listed");
    // Without a table, and with one that lists a folder of the fixture only: where the table
    // has no entry that holds a path, the file system decides.
    for (bool withTable : {false, true}) {
        SCOPED_TRACE(withTable ? "a table of one folder" : "no table");
        if (withTable)
            useTable("20 1 " + rootDevice() + " / " + root() + "/listed rw - ext4 /dev/x rw\n");
        else
            platform::setMountedVolumeSources(root() + "/absent-mountinfo", "");
        EXPECT_EQ(FileUtils::IsVolumeRoot(root() + "/listed"), withTable);
        EXPECT_TRUE(FileUtils::IsVolumeRoot("/"));
        EXPECT_TRUE(FileUtils::IsVolumeRoot("/proc"));
        EXPECT_FALSE(FileUtils::IsVolumeRoot("/proc/self"));
        EXPECT_FALSE(FileUtils::IsVolumeRoot(root()));
        std::string mountPoint;
        ASSERT_TRUE(FileUtils::GetVolumePath(root() + "/not/there", mountPoint));
        EXPECT_EQ(mountPoint, expected);
        EXPECT_TRUE(FileUtils::IsOSSpecialPath("/", nullptr));
        kximtest::makeFolders(root() + "/plain/inner");
        EXPECT_TRUE(
            FileUtils::DeleteDirectoryAtPath(root() + "/plain", true, true, nullptr, false, true));
    }
}

} // namespace
