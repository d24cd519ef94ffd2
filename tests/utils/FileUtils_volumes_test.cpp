/*
 * Checks questions about the volume behind a path: its mount point, name, case sensitivity and
 * whether it is a network drive. Expected values come from /proc, which has a known mount point,
 * or from the platform layer's view of the mount table, so the tests do not depend on how the
 * machine's disks are laid out. Output texts are preset to show that a refused call leaves them
 * alone.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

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

TEST_F(VolumesTest, NetworkDriveFollowsSourceAndType) {
    EXPECT_FALSE(FileUtils::isPathANetworkDrive(""));
    EXPECT_FALSE(FileUtils::isPathANetworkDrive(root() + "/none"));
    // "proc" is mounted from "proc": no device path, so it counts as a network volume.
    EXPECT_TRUE(FileUtils::isPathANetworkDrive("/proc"));
    // Every mount of this machine: the answer follows the source and the type.
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream content;
    // Read as a stream up to its end, because files in /proc do not report their real size.
    content << in.rdbuf();
    for (const platform::MountEntry& entry : platform::parseMountInfo(content.str())) {
        platform::MountEntry actual;
        struct stat st;
        // Skips mounts that cannot be reached, and those whose path now leads to a different mount
        // point, for example because another mount covers them.
        if (stat(entry.mountPoint.c_str(), &st) != 0 ||
            !platform::fileSystemOfPath(entry.mountPoint, actual) ||
            actual.mountPoint != entry.mountPoint)
            continue;
        // Uses the entry found for the path, not the one from the list, since two mounts can share
        // a mount point and only one of them answers for it.
        const std::string type = platform::macFileSystemTypeName(actual.fsType);
        // A source such as /dev/sda1 is local, and one such as "tmpfs" counts as network for lack
        // of a slash. A share written as //host/share does start with a slash, so only its type
        // name can mark it.
        const bool expected = actual.source.empty() || actual.source[0] != '/' ||
                              type == "afpfs" || type == "smbfs";
        EXPECT_EQ(FileUtils::isPathANetworkDrive(entry.mountPoint), expected)
            << entry.mountPoint << " " << actual.source << " " << actual.fsType;
    }
}

} // namespace
