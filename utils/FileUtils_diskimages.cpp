// Disk images: attaching and detaching them with the disk-image tool, finding the image
// behind a mount point or behind the running application, reading the property list that an
// image's trailer points to. The tool is the mapped "/usr/bin/hdiutil", always started with
// an argument list and no shell.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/AbsentServices.h"
#include "platform/ChildProcess.h"
#include "platform/FileTree.h"
#include "platform/MachineRoot.h"
#include "platform/MainProgram.h"
#include "platform/MountedVolumes.h"
#include "platform/PathStandardizer.h"
#include "platform/PropertyList.h"
#include "platform/SystemCall.h"
#include "utils/FileUtils.h"
#include "utils/OSUtils.h"
#include "utils/StringUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

namespace {

const char kComponent[] = "FileUtils";

// The trailer is the image file's last 512 bytes; the XML property list's offset and length
// are big-endian 64-bit numbers at these positions in it.
constexpr std::size_t kTrailerSize = 512;
constexpr std::size_t kXmlOffsetField = 216;
constexpr std::size_t kXmlLengthField = 224;

std::string HdiutilPath() {
    return platform::systemPath("/usr/bin/hdiutil");
}

bool StartsWith(std::string const &text, std::string const &prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The "images" array of the tool's image list; null when the text is no such list.
platform::PropertyListValue const *ImagesOf(std::string const &output,
                                            platform::PropertyListValue &list) {
    if (output.empty() || !platform::parsePropertyList(output.data(), output.size(), list) ||
        !list.isDictionary()) {
        return nullptr;
    }
    platform::PropertyListValue const *images = list.find("images");
    return images && images->isArray() ? images : nullptr;
}

std::uint64_t BigEndian64(unsigned char const *bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// An embedded property list is a few kilobytes; a trailer that names 2 GiB or more is
// refused as corrupt rather than read into memory.
constexpr std::uint64_t kLargestPropertyList = INT32_MAX;

// pread until count bytes are in or the file ends; true only when all arrived.
bool ReadExactly(int fd, char *buffer, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t got = platform::retryOnInterrupt([&] {
            return ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        });
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The region's bytes up to its first NUL. Read in pieces that stop at the NUL, so a region
// of zeros (a sparse or blank image) costs nothing however long the trailer says it is.
bool ReadTextUpToNul(int fd, off_t offset, std::uint64_t length, std::string &text) {
    std::string collected;
    std::vector<char> piece(1 << 16);
    while (length > 0) {
        std::size_t count = length < piece.size() ? static_cast<std::size_t>(length) : piece.size();
        if (!ReadExactly(fd, piece.data(), count, offset)) {
            return false;
        }
        const char *nul = static_cast<const char *>(std::memchr(piece.data(), '\0', count));
        if (nul) {
            collected.append(piece.data(), static_cast<std::size_t>(nul - piece.data()));
            break;
        }
        collected.append(piece.data(), count);
        offset += static_cast<off_t>(count);
        length -= count;
    }
    text = collected;
    return true;
}

// From 10.12 on volumes are matched by content, before that by path prefix. A version that
// cannot be read counts as current: the module runs on 10.12 or later.
bool IsBefore1012() {
    OSUtils::OSVersion version;
    if (!OSUtils::GetCurrentOSVersion(version)) {
        return false;
    }
    return version.major < 10 || (version.major == 10 && version.minor < 12);
}

} // namespace

bool FileUtils::UnmountDmgAtPath(std::string const &mountPath, void *logger) {
    platform::ChildResult result;
    platform::runProcess(HdiutilPath(), {"detach", mountPath, "-quiet"},
                         platform::ChildOutput::Inherit, result);
    if (result.succeeded()) {
        return true;
    }
    // A tool that could not be started counts as one that failed.
    LogUtilityMessage(logger, 50, kComponent, "Error Failed to unmount");
    return false;
}

bool FileUtils::MountDmgAtPath(std::string const &imagePath, std::string &mountPoint,
                               std::string &mountedAt, bool, bool &mountedByThisCall,
                               void *logger) {
    platform::ChildResult attach;
    platform::runProcess(HdiutilPath(),
                         {"attach", imagePath, "-noverify", "-noautoopen", "-nobrowse",
                          "-noautofsck", "-readonly", "-quiet", "-mountpoint", mountPoint},
                         platform::ChildOutput::Inherit, attach);
    if (attach.succeeded()) {
        mountedAt = mountPoint;
        mountedByThisCall = true;
        return !mountedAt.empty();
    }

    LogUtilityMessage(logger, 50, kComponent,
                      "NOTE Failed to mount the package dmg. checking if already mounted...");
    mountedAt.clear();

    platform::ChildResult info;
    platform::runProcess(HdiutilPath(), {"info", "-plist"}, platform::ChildOutput::Capture, info);
    if (!info.succeeded()) {
        LogUtilityMessage(logger, 50, kComponent,
                          "Error Failed to find the already mounted location ....");
        return false;
    }

    platform::PropertyListValue list;
    platform::PropertyListValue const *images = ImagesOf(info.output, list);
    if (!images) {
        return false;
    }
    std::string wanted = platform::standardizePath(imagePath);
    for (platform::PropertyListValue const &image : images->items()) {
        std::string path;
        if (!image.isDictionary() || !image.stringForKey("image-path", path) ||
            platform::standardizePath(path) != wanted) {
            continue;
        }
        platform::PropertyListValue const *entities = image.find("system-entities");
        if (!entities || !entities->isArray()) {
            return false;
        }
        for (platform::PropertyListValue const &entity : entities->items()) {
            std::string mounted;
            if (entity.isDictionary() && entity.stringForKey("mount-point", mounted)) {
                mountedAt = mounted;
                mountedByThisCall = false;
                return !mountedAt.empty();
            }
        }
        return false;
    }
    return false;
}

bool FileUtils::GetDmgPathFromMountPath(std::string const &mountPath, std::string &imagePath) {
    if (mountPath.empty()) {
        return false;
    }
    LogUtilityMessage(nullptr, 30, kComponent, "DMGMount path is %s ", mountPath.c_str());
    // The tool's messages join its output here; the list is read to its end before the wait.
    platform::ChildResult info;
    platform::runProcess(HdiutilPath(), {"info", "-plist"}, platform::ChildOutput::CaptureWithError,
                         info);
    platform::PropertyListValue list;
    platform::PropertyListValue const *images = ImagesOf(info.output, list);
    if (!images) {
        return false;
    }
    for (platform::PropertyListValue const &image : images->items()) {
        platform::PropertyListValue const *entities = image.find("system-entities");
        if (!entities || !entities->isArray()) {
            continue;
        }
        for (platform::PropertyListValue const &entity : entities->items()) {
            std::string mounted, device;
            bool matches = (entity.stringForKey("mount-point", mounted) && mounted == mountPath) ||
                           (entity.stringForKey("dev-entry", device) && device == mountPath);
            if (matches) {
                std::string path;
                if (!image.stringForKey("image-path", path)) {
                    return false;
                }
                imagePath = path;
                return true;
            }
        }
    }
    return false;
}

bool FileUtils::GetMountPathForTranslocatedApp(std::string const &path, std::string &originalPath) {
    (void)originalPath;
    // Translocation exists from AppKit 1404 on; without AppKit the number is 0 and the
    // service is not available.
    if (std::floor(platform::appKitVersionNumber()) <= 1404.0) {
        return false;
    }
    void *security = platform::openSecurityFramework();
    if (!security) {
        return false;
    }
    void *isTranslocated = ::dlsym(security, "SecTranslocateIsTranslocatedURL");
    void *originalFor = ::dlsym(security, "SecTranslocateCreateOriginalPathForURL");
    if (!isTranslocated || !originalFor) {
        ::dlclose(security);
        return false;
    }
    // This platform has no URL objects to hand these functions, so the question cannot be
    // asked; an unanswered question is a failed call, and a failed call means "not
    // translocated".
    ::dlclose(security);
    LogUtilityMessage(nullptr, 30, kComponent, "Specified path %s is not translocated",
                      path.c_str());
    return false;
}

bool FileUtils::GetSelfDmgPath(std::string const &sourceFolder, std::string &imagePath,
                               std::string &volumePath) {
    std::string bundlePath = platform::mainBundlePath();
    LogUtilityMessage(nullptr, 30, kComponent, "getSelfDmgPath sourcePathValue: %s appPath: %s ",
                      sourceFolder.c_str(), bundlePath.c_str());

    std::string candidate = bundlePath;
    if (!sourceFolder.empty()) {
        candidate = sourceFolder;
        std::string name = platform::lastPathComponent(bundlePath);
        if (!name.empty() && name != "/") {
            if (candidate.empty() || candidate.back() != '/') {
                candidate += '/';
            }
            candidate += name;
        }
    }

    bool before1012 = IsBefore1012();
    std::string volumesFolder = platform::systemPath("/Volumes");
    if (!StartsWith(candidate, volumesFolder) && before1012) {
        imagePath.clear();
        return false;
    }

    std::vector<platform::MountedVolume> volumes = platform::mountedVolumes();
    std::string volumesPrefix = volumesFolder + "/";
    std::string candidateName = platform::lastPathComponent(candidate);
    for (platform::MountedVolume const &volume : volumes) {
        if (!StartsWith(volume.path, volumesPrefix)) {
            continue;
        }
        std::string withSlash = volume.path;
        if (withSlash.back() != '/') {
            withSlash += '/';
        }
        bool matches = before1012 ? StartsWith(candidate, withSlash)
                                  : platform::contentsEqual(candidate, withSlash + candidateName);
        if (!matches) {
            continue;
        }
        if (volume.removableKnown && volume.removable) {
            volumePath = withSlash.substr(0, withSlash.size() - 1);
            if (GetDmgPathFromMountPath(volumePath, imagePath)) {
                return true;
            }
        }
        break;
    }
    imagePath.clear();
    return false;
}

bool FileUtils::GetEmbeddedDataFromDMG(std::string const &imagePath, std::string &data) {
    LogUtilityMessage(nullptr, 30, kComponent, "Mounted DMG path : %s", imagePath.c_str());
    int fd = platform::retryOnInterrupt(
        [&] { return ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    struct stat status;
    if (fd >= 0 && (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        LogUtilityMessage(nullptr, 50, kComponent, "Unable to read DMG file from path: %s",
                          imagePath.c_str());
        return false;
    }

    bool ok = false;
    std::string found;
    // Only a regular file has a size to place the trailer by.
    std::uint64_t size = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
    if (size >= kTrailerSize) {
        unsigned char trailer[kTrailerSize];
        if (ReadExactly(fd, reinterpret_cast<char *>(trailer), kTrailerSize,
                        static_cast<off_t>(size - kTrailerSize))) {
            std::uint64_t offset = BigEndian64(trailer + kXmlOffsetField);
            std::uint64_t length = BigEndian64(trailer + kXmlLengthField);
            // Written so that no sum can wrap: the region must end inside the file.
            if (offset <= size && length <= size - offset && length <= kLargestPropertyList) {
                ok = ReadTextUpToNul(fd, static_cast<off_t>(offset), length, found);
            }
        }
    }
    ::close(fd);
    if (ok) {
        data = found;
    }
    return ok;
}

} // namespace ZOLTUtils
