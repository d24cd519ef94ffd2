// Bundle and library versions: the bundle version embedded in a Mach-O library (thin or
// universal), an application bundle's short version string and a bundle's executable path.
//
// The library files come from disk and may be truncated or lie about their layout, so the
// walk below never trusts a count, size or offset: every structure is checked against the
// end of the mapping before it is read, with 64-bit arithmetic that cannot wrap.
#include "utils/FileUtils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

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

// A whole file mapped read-only and private, released with the descriptor on every path.
class MappedFile {
public:
    // Opens and maps; on failure logs the message of the step that failed.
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
        // An empty file, a folder or anything else mmap refuses fails here.
        void *start = MAP_FAILED;
        if (info.st_size > 0) {
            size_ = static_cast<std::uint64_t>(info.st_size);
            start =
                ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
        }
        if (start == MAP_FAILED) {
            size_ = 0;
            LogUtilityMessage(logger, 50, kComponent,
                              "Error Failed map the dylib %s while getting its version",
                              path.c_str());
            return false;
        }
        base_ = static_cast<unsigned char const *>(start);
        return true;
    }

    void close() {
        if (base_)
            ::munmap(const_cast<unsigned char *>(base_), static_cast<std::size_t>(size_));
        base_ = nullptr;
        size_ = 0;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    ~MappedFile() { close(); }

    // True when [offset, offset + length) lies inside the file.
    bool holds(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    bool u32(std::uint64_t offset, std::uint32_t &value) const {
        if (!holds(offset, 4))
            return false;
        std::memcpy(&value, base_ + offset, 4);
        return true;
    }
    bool u64(std::uint64_t offset, std::uint64_t &value) const {
        if (!holds(offset, 8))
            return false;
        std::memcpy(&value, base_ + offset, 8);
        return true;
    }
    bool bigEndian32(std::uint64_t offset, std::uint32_t &value) const {
        if (!u32(offset, value))
            return false;
        value = __builtin_bswap32(value);
        return true;
    }
    unsigned char const *at(std::uint64_t offset) const { return base_ + offset; }
    std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    unsigned char const *base_ = nullptr;
    std::uint64_t size_ = 0;
};

// A 16-byte name field compared with a name, as strncmp over 16 bytes does.
bool nameIs(unsigned char const *field, char const *name) {
    return std::strncmp(reinterpret_cast<char const *>(field), name, kNameSize) == 0;
}

enum class PlistOutcome { Found, NotFound, NotADictionary };

PlistOutcome versionFromSection(MappedFile const &file, std::uint64_t bytes, std::uint64_t size,
                                StringUtils::PackageVersion &version) {
    platform::PropertyListValue plist;
    if (!platform::parsePropertyList(file.at(bytes), static_cast<std::size_t>(size), plist) ||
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
bool walkLoadCommands(MappedFile const &file, std::uint64_t cursor, std::uint64_t base,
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
        unsigned char const *segmentName = file.at(cursor + 8);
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
            if (!nameIs(file.at(section), "__info_plist"))
                continue;
            std::uint64_t size = 0;
            std::uint32_t offset = 0;
            file.u64(section + 40, size);
            file.u32(section + 48, offset);
            if (!file.holds(base, 0) || !file.holds(base + offset, size))
                return false;
            PlistOutcome outcome = versionFromSection(file, base + offset, size, version);
            if (outcome == PlistOutcome::Found)
                return true;
            if (outcome == PlistOutcome::NotFound)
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
    MappedFile file;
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
    MappedFile file;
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
        file.u32(sliceOffset, magic);
        file.u32(std::uint64_t(sliceOffset) + 16, commands);
        if (magic != kMachMagic64) {
            LogUtilityMessage(logger, 50, kComponent, "magic value of dylib not matched %x", magic);
        } else if (commands != 0 && std::uint64_t(sliceOffset) + kMachHeader64Size < file.size()) {
            ok = walkLoadCommands(file, std::uint64_t(sliceOffset) + kMachHeader64Size, sliceOffset,
                                  commands, true, logger, found);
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
