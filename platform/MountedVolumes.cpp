#include "platform/MountedVolumes.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/Mounts.h"

namespace platform {

namespace {

std::mutex sourcesMutex;
std::string sysfsOverride;

bool readText(const std::string &path, std::string &text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool readRemovable(const std::string &file, bool &removable) {
    std::string text;
    if (!readText(file, text) || text.empty() || (text[0] != '0' && text[0] != '1')) {
        return false;
    }
    removable = text[0] == '1';
    return true;
}

} // namespace

void setMountedVolumeSources(const std::string &mountInfoPath, const std::string &sysfsRoot) {
    // The table is the one every mount look-up reads, so a test sees one machine.
    setMountTableFile(mountInfoPath);
    std::lock_guard<std::mutex> lock(sourcesMutex);
    sysfsOverride = sysfsRoot;
}

std::vector<MountedVolume> mountedVolumes() {
    std::string sysfs;
    {
        std::lock_guard<std::mutex> lock(sourcesMutex);
        sysfs = sysfsOverride.empty() ? "/sys" : sysfsOverride;
    }
    std::vector<MountedVolume> volumes;
    std::string table;
    if (!readMountTable(table)) {
        return volumes;
    }
    for (const MountEntry &entry : parseMountInfo(table)) {
        MountedVolume volume;
        volume.path = entry.mountPoint;
        std::string device =
            sysfs + "/dev/block/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor);
        // A partition has no flag of its own; its disk (the parent folder in sysfs) has.
        volume.removableKnown = readRemovable(device + "/removable", volume.removable) ||
                                readRemovable(device + "/../removable", volume.removable);
        volumes.push_back(volume);
    }
    return volumes;
}

} // namespace platform
