// The mounted volumes with their removable flag, standing in for NSFileManager
// mountedVolumeURLsIncludingResourceValuesForKeys: with NSURLVolumeIsRemovableKey.
//
// The volumes are the mount points of the mount table (/proc/self/mountinfo), in table order.
// A volume's removable flag is read from sysfs: the "removable" file of its block device
// (/sys/dev/block/<major>:<minor>/removable, or that of the whole disk for a partition).
// Volumes that are not block devices (tmpfs, network, fuse) have no readable flag. Both
// sources can be replaced for tests, before threads start. Nothing here logs or throws.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct MountedVolume {
    std::string path;            // the mount point
    bool removableKnown = false; // the flag could be read
    bool removable = false;
};

// Empty when the mount table cannot be read.
std::vector<MountedVolume> mountedVolumes();

// Replaces the mount table file (for every mount look-up, platform/Mounts.h) and the sysfs
// folder; empty texts restore the real ones.
void setMountedVolumeSources(const std::string &mountInfoPath, const std::string &sysfsRoot);

} // namespace platform
