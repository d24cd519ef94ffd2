// Bundle and library versions: the bundle version embedded in a Mach-O library (thin or
// universal), an application bundle's short version string and a bundle's executable path.
//
// The library files come from disk and may be truncated or lie about their layout, so the
// walk below never trusts a count, size or offset: every structure is checked against the
// end of the file before it is read, with 64-bit arithmetic that cannot wrap. The file is
// read with bounded reads (pread) rather than mapped: a file that shrinks while it is read
// then gives short reads, which count as reaching past its end, where touching a mapping
// beyond the new end would kill the process with SIGBUS.
#include "utils/FileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/SystemCall.h"
#include "utils/StringUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

namespace {

char const kComponent[] = "FileUtils";

constexpr std::uint32_t kFatMagic = 0xCAFEBABE;
constexpr std::uint32_t kFatCigam = 0xBEBAFECA;
constexpr std::uint32_t kMachMagic64 = 0xFEEDFACF;
constexpr std::uint32_t kSegment64 = 0x19;
constexpr std::uint64_t kMachHeader64Size = 32;
constexpr std::uint64_t kFatHeaderSize = 8;
constexpr std::uint64_t kFatArchSize = 20;
constexpr std::uint64_t kLoadCommandSize = 8;
constexpr std::uint64_t kSegmentCommand64Size = 72;
constexpr std::uint64_t kSection64Size = 80;
constexpr std::size_t kNameSize = 16;

// Reads past this many bytes go to the caller's buffer directly; smaller ones are served
// from one block, since the walk reads small structures close to each other.
constexpr std::size_t kBlockSize = 64 * 1024;

// A library file opened for reading, released on every path. Its size is the one fstat gave
// at the start; each read must lie inside it and arrive whole.
class LibraryFile {
public:
    // Opens and examines; on failure logs the message of the step that failed. A file that
    // could not be mapped (nothing that is a regular file with bytes in it) fails where the
    // mapping would.
    bool open(std::string const &path, void *logger) {
        // Without O_NONBLOCK a named pipe at the path would hold the call until a writer
        // came; for a regular file the flag changes nothing.
        fd_ = platform::retryOnInterrupt(
            [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
        if (fd_ < 0) {
            LogUtilityMessage(logger, 50, kComponent,
                              "Error Failed open the dylib %s while getting its version",
                              path.c_str());
            return false;
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0) {
            LogUtilityMessage(logger, 50, kComponent,
                              "Error Failed to fstat file '%s' while getting its version",
                              path.c_str());
            return false;
        }
        if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
            LogUtilityMessage(logger, 50, kComponent,
                              "Error Failed map the dylib %s while getting its version",
                              path.c_str());
            return false;
        }
        size_ = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        size_ = 0;
        blockLength_ = 0;
    }

    ~LibraryFile() { close(); }

    // True when [offset, offset + length) lies inside the file.
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // The bytes at offset; false when they lie outside the file or do not arrive whole.
    bool read(std::uint64_t offset, void *into, std::size_t length) {
        if (!holds(offset, length))
            return false;
        if (length > kBlockSize)
            return readAt(offset, static_cast<unsigned char *>(into), length) == length;
        if (offset < blockStart_ || offset - blockStart_ > blockLength_ ||
            length > blockLength_ - (offset - blockStart_)) {
            block_.resize(kBlockSize);
            std::uint64_t wanted = size_ - offset < kBlockSize ? size_ - offset : kBlockSize;
            blockStart_ = offset;
            blockLength_ = readAt(offset, block_.data(), static_cast<std::size_t>(wanted));
            if (blockLength_ < length)
                return false;
        }
        std::memcpy(into, block_.data() + (offset - blockStart_), length);
        return true;
    }
    bool u32(std::uint64_t offset, std::uint32_t &value) { return read(offset, &value, 4); }
    bool u64(std::uint64_t offset, std::uint64_t &value) { return read(offset, &value, 8); }
    bool bigEndian32(std::uint64_t offset, std::uint32_t &value) {
        if (!u32(offset, value))
            return false;
        value = __builtin_bswap32(value);
        return true;
    }
    std::uint64_t size() const { return size_; }

private:
    // Reads up to length bytes; fewer when the file ends sooner (it may have shrunk).
    std::size_t readAt(std::uint64_t offset, unsigned char *into, std::size_t length) {
        std::size_t done = 0;
        while (done < length) {
            ssize_t got = platform::retryOnInterrupt([&] {
                return ::pread(fd_, into + done, length - done,
                               static_cast<off_t>(offset + done));
            });
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::vector<unsigned char> block_;
    std::uint64_t blockStart_ = 0;
    std::size_t blockLength_ = 0;
};

// A 16-byte name field compared with a name, as strncmp over 16 bytes does.
bool nameIs(char const (&field)[kNameSize], char const *name) {
    return std::strncmp(field, name, kNameSize) == 0;
}

enum class PlistOutcome { Found, NotFound, NotADictionary, Unreadable };

PlistOutcome versionFromSection(LibraryFile &file, std::uint64_t bytes, std::uint64_t size,
                                StringUtils::PackageVersion &version) {
    platform::PropertyListValue plist;
    // Longer than any property list is refused by the parser; it is not even read.
    if (size == 0 || size > platform::kMaxPropertyListBytes)
        return PlistOutcome::NotADictionary;
    std::vector<unsigned char> section(static_cast<std::size_t>(size));
    if (!file.read(bytes, section.data(), section.size()))
        return PlistOutcome::Unreadable;
    if (!platform::parsePropertyList(section.data(), section.size(), plist) ||
        !plist.isDictionary()) {
        return PlistOutcome::NotADictionary;
    }
    std::string text;
    if (!plist.stringForKey("CFBundleVersion", text))
        return PlistOutcome::NotFound;
    StringUtils::GetPackageVersionFromPackageVersionString(text, version);
    return PlistOutcome::Found;
}

// Walks at most `count` load commands from `cursor`; section offsets count from `base`.
// `universal` adds the step messages and the stop at the end of the file.
bool walkLoadCommands(LibraryFile &file, std::uint64_t cursor, std::uint64_t base,
                      std::uint32_t count, bool universal, void *logger,
                      StringUtils::PackageVersion &version) {
    for (std::uint32_t step = 0; step < count; ++step) {
        if (universal && cursor >= file.size())
            return false;
        std::uint32_t command = 0, commandSize = 0;
        if (!file.u32(cursor, command) || !file.u32(cursor + 4, commandSize))
            return false;
        if (universal)
            LogUtilityMessage(logger, 30, kComponent, "Type of load command 0x%x", command);
        // A command of size 0 cannot move the cursor: every further step would read it again
        // and find the same, so a lying count of billions would spin here. End the walk.
        if (commandSize == 0)
            return false;
        if (command != kSegment64) {
            cursor += commandSize;
            continue;
        }
        std::uint32_t sections = 0;
        if (!file.holds(cursor, kSegmentCommand64Size) || !file.u32(cursor + 64, sections)) {
            return false;
        }
        char segmentName[kNameSize] = {};
        if (!file.read(cursor + 8, segmentName, kNameSize))
            return false;
        if (universal) {
            char name[kNameSize + 1] = {};
            std::memcpy(name, segmentName, kNameSize);
            LogUtilityMessage(logger, 30, kComponent,
                              "Segment loaded: %s and it contains sections: %d", name,
                              static_cast<int>(sections));
        }
        if (!nameIs(segmentName, "__TEXT") || sections == 0) {
            cursor += commandSize;
            continue;
        }
        std::uint64_t table = cursor + kSegmentCommand64Size;
        std::uint64_t tableEnd = table + kSection64Size * sections;
        if (!file.holds(table, kSection64Size * sections))
            return false;
        for (std::uint32_t i = 0; i < sections; ++i) {
            std::uint64_t section = table + kSection64Size * i;
            char sectionName[kNameSize] = {};
            if (!file.read(section, sectionName, kNameSize))
                return false;
            if (!nameIs(sectionName, "__info_plist"))
                continue;
            std::uint64_t size = 0;
            std::uint32_t offset = 0;
            if (!file.u64(section + 40, size) || !file.u32(section + 48, offset))
                return false;
            if (!file.holds(base, 0) || !file.holds(base + offset, size))
                return false;
            PlistOutcome outcome = versionFromSection(file, base + offset, size, version);
            if (outcome == PlistOutcome::Found)
                return true;
            if (outcome == PlistOutcome::NotFound || outcome == PlistOutcome::Unreadable)
                return false;
            break; // not a dictionary: leave this segment
        }
        cursor = tableEnd;
    }
    return false;
}

bool reportOutcome(bool found, std::string const &path, void *logger) {
    if (found) {
        LogUtilityMessage(logger, 30, kComponent, "Version for the dylib %s successfully obtained",
                          path.c_str());
    } else {
        LogUtilityMessage(logger, 50, kComponent, "Error Failed to get the dylib %s  version",
                          path.c_str());
    }
    return found;
}

} // namespace

bool FileUtils::GetDynamicLibraryVersion(std::string const &path,
                                         StringUtils::PackageVersion &version, void *logger) {
    LibraryFile file;
    if (!file.open(path, logger))
        return false;
    std::uint32_t magic = 0;
    file.u32(0, magic);
    if (magic == kFatMagic || magic == kFatCigam) {
        LogUtilityMessage(logger, 30, kComponent,
                          "Dynamic library is universal so calling the "
                          "GetUniversalDynamicLibraryVersion method");
        file.close();
        return GetUniversalDynamicLibraryVersion(path, version, logger);
    }
    // The record changes only on success; fields the text has no part for keep their values.
    StringUtils::PackageVersion found = version;
    std::uint32_t commands = 0;
    bool ok = magic == kMachMagic64 && file.holds(0, kMachHeader64Size) && file.u32(16, commands) &&
              commands != 0 &&
              walkLoadCommands(file, kMachHeader64Size, 0, commands, false, logger, found);
    file.close();
    if (ok)
        version = found;
    return reportOutcome(ok, path, logger);
}

bool FileUtils::GetUniversalDynamicLibraryVersion(std::string const &path,
                                                  StringUtils::PackageVersion &version,
                                                  void *logger) {
    LibraryFile file;
    if (!file.open(path, logger))
        return false;
    StringUtils::PackageVersion found = version;
    bool ok = false;
    // The first architecture entry, read big-endian whichever universal magic the file has.
    std::uint32_t sliceOffset = 0;
    if (file.holds(0, kFatHeaderSize + kFatArchSize) &&
        file.bigEndian32(kFatHeaderSize + 8, sliceOffset) &&
        file.holds(sliceOffset, kMachHeader64Size)) {
        std::uint32_t magic = 0, commands = 0;
        // Inside the file as it was; a read fails only when it has shrunk since.
        if (file.u32(sliceOffset, magic) && file.u32(std::uint64_t(sliceOffset) + 16, commands)) {
            if (magic != kMachMagic64) {
                LogUtilityMessage(logger, 50, kComponent, "magic value of dylib not matched %x",
                                  magic);
            } else if (commands != 0 &&
                       std::uint64_t(sliceOffset) + kMachHeader64Size < file.size()) {
                ok = walkLoadCommands(file, std::uint64_t(sliceOffset) + kMachHeader64Size,
                                      sliceOffset, commands, true, logger, found);
            }
        }
    }
    file.close();
    if (ok)
        version = found;
    return reportOutcome(ok, path, logger);
}

bool FileUtils::getApplicationVersion(std::string bundlePath, std::string &version) {
    std::string infoPlist = bundlePath;
    AppendPath(infoPlist, "/Contents/Info.plist");
    if (!PathExists(infoPlist))
        return false;
    platform::PropertyListValue info;
    std::string text;
    if (!platform::readDictionaryFile(infoPlist, info) ||
        !info.stringForKey("CFBundleShortVersionString", text)) {
        return false;
    }
    version = text;
    return true;
}

bool FileUtils::GetBundleExecutablePath(std::string const &bundlePath, std::string &path) {
    platform::Bundle bundle;
    std::string executable;
    // A bundle without an executable delivers no path, and so reports false as well.
    if (!platform::Bundle::withPath(bundlePath, bundle) || !bundle.executablePath(executable)) {
        return false;
    }
    path = executable;
    return true;
}

} // namespace ZOLTUtils
