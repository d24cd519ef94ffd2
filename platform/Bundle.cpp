/*
 * Finds a bundle's folder and executable and reads the CPU types from the head of a Mach-O or
 * universal file. Both factories fill a local Bundle and hand it over only on success, so a failed
 * look-up leaves the caller's object alone. executableArchitectures chains the rest:
 * executablePath consults Info.plist, falls back to the running program if one was kept, and
 * passes the file to machOArchitectures.
 */
#include "platform/Bundle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/MainProgram.h"
#include "platform/PathStandardizer.h"
#include "platform/SystemCall.h"

namespace platform {

namespace {

constexpr std::uint32_t kFatMagic = 0xCAFEBABE;   // as read big-endian
constexpr std::uint32_t kFatMagic64 = 0xCAFEBABF; // as read big-endian
constexpr std::uint32_t kMachMagic = 0xFEEDFACE;
constexpr std::uint32_t kMachMagic64 = 0xFEEDFACF;
// The two swapped values are what a big-endian image shows when its magic is read as
// little-endian: the bytes FE ED FA CE read as 0xCEFAEDFE.
constexpr std::uint32_t kMachCigam = 0xCEFAEDFE;
constexpr std::uint32_t kMachCigam64 = 0xCFFAEDFE;
// Real universal files hold a handful of slices; a Java class file shares the magic and
// would otherwise pass as one with dozens.
constexpr std::uint32_t kMaxSlices = 32;

bool isFolder(std::string const &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isFile(std::string const &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The size test keeps "/" itself whole, while "/A.app//" becomes "/A.app".
std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// pread may deliver fewer bytes than asked, so the loop goes on from where it stopped; an end of
// file before size bytes counts as failure.
bool readAt(int fd, off_t offset, void *buffer, std::size_t size) {
    std::size_t done = 0;
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (done < size) {
        ssize_t got = retryOnInterrupt(
            [&] { return ::pread(fd, bytes + done, size - done, offset + off_t(done)); });
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::uint32_t bigEndian(unsigned char const *p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

std::uint32_t littleEndian(unsigned char const *p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) |
           std::uint32_t(p[0]);
}

} // namespace

std::vector<std::uint32_t> machOArchitectures(std::string const &file) {
    std::vector<std::uint32_t> types;
    int fd = retryOnInterrupt([&] { return ::open(file.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0)
        return types;
    struct stat info {};
    unsigned char head[8];
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && readAt(fd, 0, head, sizeof head)) {
        std::uint32_t big = bigEndian(head);
        std::uint32_t little = littleEndian(head);
        if (big == kFatMagic || big == kFatMagic64) {
            // Universal headers are big-endian whatever the slices hold, so the count and the
            // entries are read that way on every host.
            std::uint32_t count = bigEndian(head + 4);
            std::size_t entrySize = big == kFatMagic ? 20 : 32;
            // The whole table must fit in the file: two 20-byte entries after the 8-byte header
            // need 48 bytes. The product is taken in 64 bits so that it cannot wrap.
            if (count <= kMaxSlices &&
                8 + std::uint64_t(count) * entrySize <= std::uint64_t(info.st_size)) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    // The CPU type is the first field of an entry in both the 20-byte and the
                    // 32-byte layout, so four bytes are enough.
                    unsigned char entry[4];
                    if (!readAt(fd, off_t(8 + i * entrySize), entry, sizeof entry))
                        break;
                    types.push_back(bigEndian(entry));
                }
            }
        } else if (little == kMachMagic || little == kMachMagic64) {
            // The CPU type follows the magic, in the image's own byte order: 07 00 00 01 here is
            // 0x01000007.
            types.push_back(littleEndian(head + 4));
        } else if (little == kMachCigam || little == kMachCigam64) {
            types.push_back(bigEndian(head + 4));
        }
    }
    ::close(fd);
    return types;
}

bool Bundle::withPath(std::string const &path, Bundle &out) {
    if (path.empty() || !isFolder(path))
        return false;
    Bundle bundle;
    bundle.path_ = withoutTrailingSeparators(path);
    out = std::move(bundle);
    return true;
}

bool Bundle::mainBundle(Bundle &out) {
    // One reading of /proc/self/exe, and the bundle rule of MainProgram, for both answers.
    std::string executable = mainExecutablePath();
    if (executable.empty())
        return false;
    Bundle bundle;
    bundle.path_ = bundlePathOfExecutable(executable);
    // The executable is remembered only when the bundle is its plain folder; for an .app the name
    // in Info.plist decides. The move comes last because the path is still needed for this
    // comparison.
    if (bundle.path_ == deletingLastPathComponent(executable))
        bundle.mainExecutable_ = std::move(executable);
    out = std::move(bundle);
    return true;
}

bool Bundle::infoDictionary(PropertyListValue &out) const {
    return readDictionaryFile(path_ + "/Contents/Info.plist", out);
}

bool Bundle::executablePath(std::string &out) const {
    PropertyListValue info;
    std::string name;
    // A name with a slash, such as "../tool", is refused because it could lead out of
    // Contents/MacOS.
    if (infoDictionary(info) && info.stringForKey("CFBundleExecutable", name) && !name.empty() &&
        name.find('/') == std::string::npos) {
        std::string candidate = path_ + "/Contents/MacOS/" + name;
        if (isFile(candidate)) {
            out = candidate;
            return true;
        }
    }
    // Empty for a bundle made by withPath, which therefore has no fallback and fails here.
    if (!mainExecutable_.empty()) {
        out = mainExecutable_;
        return true;
    }
    return false;
}

std::vector<std::uint32_t> Bundle::executableArchitectures() const {
    std::string executable;
    if (!executablePath(executable))
        return {};
    return machOArchitectures(executable);
}

} // namespace platform
