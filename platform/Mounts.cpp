#include "platform/Mounts.h"

#include <dirent.h>
#include <ctype.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace platform {
namespace {

// mountinfo writes blanks, tabs, newlines and backslashes in names as "\ooo".
std::string decodeOctalEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        auto octal = [&](size_t k) { return text[k] >= '0' && text[k] <= '7'; };
        // Four characters must be left, so a cut-off escape stays as plain text. "\040" gives (0
        // << 6) | (4 << 3) | 0 = 32, a blank.
        if (text[i] == '\\' && i + 3 < text.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// udev writes unsafe bytes of labels as "\xHH".
std::string decodeHexEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // The casts matter because isxdigit is undefined for negative values, which bytes above
        // 127 have where char is signed.
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' &&
            isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The character after the prefix decides: "/mnt/usb" contains "/mnt/usb/a" but not "/mnt/usb2".
// The root needs its own case, since it already ends in the separator.
bool contains(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/")
        return !path.empty() && path[0] == '/';
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer))
        return std::string();
    return buffer;
}

std::mutex tableMutex;
std::string tableOverride;

// Which mount a folder lies on: the mount id where the kernel gives one (a bind mount on the
// same device is a mount of its own), and the device.
struct MountIdentity {
    bool haveMountId = false;
    unsigned long long mountId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    bool sameMount(const MountIdentity& other) const {
        if (haveMountId && other.haveMountId)
            return mountId == other.mountId;
        return major == other.major && minor == other.minor;
    }
};

bool mountIdentity(const std::string& path, MountIdentity& identity) {
    struct statx status;
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &status) != 0)
        return false;
    identity.haveMountId = (status.stx_mask & STATX_MNT_ID) != 0;
    identity.mountId = status.stx_mnt_id;
    identity.major = status.stx_dev_major;
    identity.minor = status.stx_dev_minor;
    return true;
}

// The mount point of a resolved path found from the file system alone: climb while the parent
// lies on the same mount. The climb ends at "/" at the latest, which in a chroot is the
// chroot's own "/".
bool mountPointFromFileSystem(const std::string& real, std::string& mountPoint) {
    MountIdentity here;
    if (!mountIdentity(real, here))
        return false;
    std::string current = real;
    while (current != "/") {
        const std::string::size_type slash = current.rfind('/');
        const std::string parent = slash == 0 ? std::string("/") : current.substr(0, slash);
        MountIdentity above;
        if (!mountIdentity(parent, above))
            return false;
        if (!above.sameMount(here))
            break;
        current = parent;
    }
    mountPoint = current;
    return true;
}

} // namespace

bool readMountTable(std::string& content) {
    std::string file;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        file = tableOverride.empty() ? "/proc/self/mountinfo" : tableOverride;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return true;
}

void setMountTableFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(tableMutex);
    tableOverride = path;
}

std::vector<MountEntry> parseMountInfo(const std::string& content) {
    std::vector<MountEntry> entries;
    std::istringstream lines(content);
    std::string line;
    while (std::getline(lines, line)) {
        // Splitting at blanks works because blanks inside names are still escaped here, so
        // decoding has to wait until the words are apart.
        std::istringstream fields(line);
        std::vector<std::string> words;
        std::string word;
        while (fields >> word)
            words.push_back(word);
        // id parent major:minor root mount-point options [optional...] - type source super
        size_t separator = 6;
        // The optional fields vary in number, so type and source are located from the "-". In "36
        // 35 98:0 / /mnt rw - ext4 /dev/sda1 rw" it is word 6, the type word 7 and the source word
        // 8.
        while (separator < words.size() && words[separator] != "-")
            ++separator;
        if (words.size() < 7 || separator + 2 >= words.size())
            continue;
        MountEntry entry;
        unsigned major = 0, minor = 0;
        char colon = 0;
        std::istringstream device(words[2]);
        if (!(device >> major >> colon >> minor) || colon != ':')
            continue;
        entry.major = major;
        entry.minor = minor;
        entry.mountPoint = decodeOctalEscapes(words[4]);
        entry.fsType = decodeOctalEscapes(words[separator + 1]);
        entry.source = decodeOctalEscapes(words[separator + 2]);
        entries.push_back(entry);
    }
    return entries;
}

bool fileSystemOfPath(const std::string& path, MountEntry& entry) {
    struct stat st;
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (stat(path.c_str(), &st) != 0)
        return false;
    const std::string real = resolved(path);
    if (real.empty())
        return false;
    std::string table;
    const std::vector<MountEntry> entries =
        readMountTable(table) ? parseMountInfo(table) : std::vector<MountEntry>();
    const MountEntry* sameDevice = nullptr;
    const MountEntry* anyDevice = nullptr;
    // Later entries lie on top of earlier ones at the same mount point, hence ">=".
    for (const MountEntry& candidate : entries) {
        if (!contains(candidate.mountPoint, real))
            continue;
        if (!anyDevice || candidate.mountPoint.size() >= anyDevice->mountPoint.size())
            anyDevice = &candidate;
        if (candidate.major == major(st.st_dev) && candidate.minor == minor(st.st_dev) &&
            (!sameDevice || candidate.mountPoint.size() >= sameDevice->mountPoint.size()))
            sameDevice = &candidate;
    }
    const MountEntry* chosen = sameDevice ? sameDevice : anyDevice;
    if (chosen) {
        entry = *chosen;
        return true;
    }
    MountEntry found;
    if (!mountPointFromFileSystem(real, found.mountPoint))
        return false;
    found.major = major(st.st_dev);
    found.minor = minor(st.st_dev);
    entry = found;
    return true;
}

std::string macFileSystemTypeName(const std::string& linuxType) {
    if (linuxType == "cifs" || linuxType == "smb3" || linuxType == "smb2")
        return "smbfs";
    return linuxType;
}

bool isNetworkFileSystemType(const std::string& linuxType) {
    static const std::set<std::string> network = {
        "nfs", "nfs4", "cifs", "smb3", "smb2", "smbfs", "afpfs", "ncpfs", "fuse.sshfs", "9p",
        "afs", "ceph", "fuse.ceph-fuse", "glusterfs", "fuse.glusterfs", "lustre", "coda", "davfs"};
    return network.count(linuxType) != 0;
}

bool volumeName(const std::string& path, std::string& name) {
    MountEntry entry;
    if (!fileSystemOfPath(path, entry))
        return false;
    if (!entry.source.empty() && entry.source[0] == '/') {
        // The source may itself be a link, so it is compared with the labels in resolved form. An
        // empty result must skip the search, or a dangling label link, which also resolves to an
        // empty text, would match.
        const std::string device = resolved(entry.source);
        const std::string labels = "/dev/disk/by-label";
        if (DIR* folder = device.empty() ? nullptr : opendir(labels.c_str())) {
            while (struct dirent* item = readdir(folder)) {
                const std::string label = item->d_name;
                if (label == "." || label == "..")
                    continue;
                if (resolved(labels + "/" + label) == device) {
                    closedir(folder);
                    name = decodeHexEscapes(label);
                    return true;
                }
            }
            closedir(folder);
        }
    }
    if (entry.mountPoint == "/") {
        name.clear();
        return true;
    }
    name = entry.mountPoint.substr(entry.mountPoint.rfind('/') + 1);
    return true;
}

bool volumeSupportsCaseSensitiveNames(const std::string& path, bool& caseSensitive) {
    static const std::set<std::string> caseFolding = {
        "vfat", "msdos", "umsdos", "exfat", "ntfs", "ntfs3", "hfs",
        "hfsplus", "cifs", "smb3", "smb2", "smbfs", "afpfs"};
    MountEntry entry;
    if (!fileSystemOfPath(path, entry))
        return false;
    // The raw Linux type is looked up, not the Mac name; a type missing from the set counts as
    // case sensitive.
    caseSensitive = caseFolding.count(entry.fsType) == 0;
    return true;
}

} // namespace platform
