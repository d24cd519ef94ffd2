// The mount table, standing in for statfs (mounted-on name, mounted-from name, type name) and
// for the volume resource values of NSURL (name, case sensitivity).
//
// A path's file system is the mount-table entry (/proc/self/mountinfo) with the longest mount
// point that contains the path's resolved form and has the path's device; when no entry has
// that device (some file systems report other device numbers), the longest containing mount
// point wins. Where the table cannot answer (no /proc in a container or chroot, or a chroot
// whose "/" the table does not list), the mount point comes from the file system itself, as
// the kernel crosses mounts: the nearest folder at or above the resolved path whose parent lies
// on another mount (another device where the kernel gives no mount id), else "/". Such an entry
// has the path's device but no source and no type.
// Calls return false with errno set as stat sets it (ENOENT, ENAMETOOLONG, ENOTDIR, EACCES...)
// and leave their out arguments untouched. Nothing here logs or throws.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct MountEntry {
    std::string mountPoint; // where it is mounted ("/" for the start-up volume)
    std::string source;     // mounted from ("/dev/sda1", "server:/export", "tmpfs")
    std::string fsType;     // the Linux type name ("ext4", "cifs", "nfs4", "fuse.sshfs")
    unsigned major = 0;
    unsigned minor = 0;
};

// The entries of a mountinfo text (escapes such as "\040" decoded); lines that do not parse
// are skipped.
std::vector<MountEntry> parseMountInfo(const std::string& content);

// The entry of the file system holding the path (statfs). Follows symbolic links.
bool fileSystemOfPath(const std::string& path, MountEntry& entry);

// The mount table as a text; false when it cannot be read.
bool readMountTable(std::string& content);
// Replaces the mount table file for tests, before threads start; an empty text restores
// /proc/self/mountinfo.
void setMountTableFile(const std::string& path);

// The type name as a Mac reports it: Linux's SMB clients (cifs, smb3, smb2) are "smbfs"; other
// types keep their name.
std::string macFileSystemTypeName(const std::string& linuxType);

// Whether a Linux type name is that of a network client (NFS, SMB, AFP, sshfs, 9p, AFS, Ceph,
// GlusterFS and the like). Local file systems, with or without a device (proc, sysfs, tmpfs,
// overlay...), are not.
bool isNetworkFileSystemType(const std::string& linuxType);

// The display name of the volume holding the path: its label (/dev/disk/by-label) when the
// source device has one, else the last component of a mount point other than "/". False with
// errno when the path cannot be examined; true with an empty name when the volume has none.
bool volumeName(const std::string& path, std::string& name);

// Whether the volume holding an existing path tells names apart by case: false for the
// case-folding types (vfat, exfat, ntfs, hfs, SMB...), true for the others.
bool volumeSupportsCaseSensitiveNames(const std::string& path, bool& caseSensitive);

} // namespace platform
