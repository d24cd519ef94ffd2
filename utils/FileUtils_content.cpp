// Whole-file writing and reading, and the size of an item.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/SystemCall.h"
#include "platform/Unicode.h"
#include "utils/FileUtils.h"

namespace ZOLTUtils {

namespace {

// The byte readers hold the size in a signed 32-bit count, as the stored callers expect.
// A file of 2 GiB or more does not fit: instead of a wrapped (negative or truncated) count,
// the readers report failure with an empty vector. The limited reader only fails when the
// part it is asked for does not fit, so the head of a huge file can still be read.
constexpr std::uint64_t kLargestByteCount = INT32_MAX;

// Opens for binary reading without blocking on a FIFO that has no writer, then hands the
// descriptor to stdio as fopen("rb") would. A folder is refused (a read of it gives nothing).
FILE *OpenForBinaryReading(std::string const &path, struct stat &status) {
    int fd = platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) {
        return nullptr;
    }
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    FILE *file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
    }
    return file;
}

// Reads the file's bytes, at most limit of them. False when the file cannot be opened or the
// count does not fit (see kLargestByteCount); the vector is empty then.
bool ReadBytes(std::string const &path, std::uint64_t limit, std::vector<char> &bytes) {
    bytes.clear();
    struct stat status;
    FILE *file = OpenForBinaryReading(path, status);
    if (!file) {
        return false;
    }
    // Only a regular file has a size; a FIFO or device gives an empty vector.
    std::uint64_t size = S_ISREG(status.st_mode) && status.st_size > 0
                             ? static_cast<std::uint64_t>(status.st_size)
                             : 0;
    std::uint64_t count = size < limit ? size : limit;
    if (count > kLargestByteCount) {
        std::fclose(file);
        return false;
    }
    if (count > 0) {
        bytes.resize(static_cast<std::size_t>(count));
        // A file that shrank meanwhile leaves the rest of the vector zero.
        std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        (void)got;
    }
    std::fclose(file);
    return true;
}

void AppendUTF8(std::uint32_t codePoint, std::string &out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::uint32_t ReadUnit(unsigned char const *p, int width, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        int index = bigEndian ? i : width - 1 - i;
        value = (value << 8) | p[index];
    }
    return value;
}

// UTF-16 (width 2, surrogate pairs joined) or UTF-32 (width 4) from start on, into UTF-8.
// False for a length that is no whole number of units, a lone surrogate or a value beyond
// Unicode.
bool DecodeUnits(std::string const &bytes, std::size_t start, int width, bool bigEndian,
                 std::string &out) {
    std::size_t step = static_cast<std::size_t>(width);
    if ((bytes.size() - start) % step != 0) {
        return false;
    }
    auto data = reinterpret_cast<unsigned char const *>(bytes.data());
    std::string text;
    for (std::size_t i = start; i < bytes.size(); i += step) {
        std::uint32_t unit = ReadUnit(data + i, width, bigEndian);
        if (width == 2 && unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 4 > bytes.size()) {
                return false;
            }
            std::uint32_t low = ReadUnit(data + i + 2, 2, bigEndian);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) {
            return false;
        }
        AppendUTF8(unit, text);
    }
    out = text;
    return true;
}

bool StartsWith(std::string const &bytes, char const *prefix, std::size_t length) {
    return bytes.size() >= length && bytes.compare(0, length, prefix, length) == 0;
}

// The second read, which lets the platform detect the encoding. It is recognised by a
// byte-order mark only: UTF-32 (little- and big-endian; tested before UTF-16, whose
// little-endian mark begins the UTF-32 one), UTF-16 (both byte orders) and UTF-8 with a mark.
// The mark is not part of the text. Bytes without a mark are not guessed at (every byte
// sequence would pass as some 8-bit encoding), so the read fails for them, as for a mark
// followed by malformed units.
bool DecodeWithDetectedEncoding(std::string const &bytes, std::string &out) {
    if (StartsWith(bytes, "\xFF\xFE\x00\x00", 4)) {
        return DecodeUnits(bytes, 4, 4, false, out);
    }
    if (StartsWith(bytes, "\x00\x00\xFE\xFF", 4)) {
        return DecodeUnits(bytes, 4, 4, true, out);
    }
    if (StartsWith(bytes, "\xFF\xFE", 2)) {
        return DecodeUnits(bytes, 2, 2, false, out);
    }
    if (StartsWith(bytes, "\xFE\xFF", 2)) {
        return DecodeUnits(bytes, 2, 2, true, out);
    }
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3) &&
        platform::isValidUTF8(bytes.data() + 3, bytes.size() - 3)) {
        out = bytes.substr(3);
        return true;
    }
    return false;
}

} // namespace

bool FileUtils::CreateFileWithContentAtPath(std::string const &path, std::string const &content,
                                            void * /*logger*/, bool linksAllowed) {
    if (path.empty()) {
        return false;
    }
    if (linksAllowed) {
        return platform::writeFileAtomically(path, content, platform::kDefaultFileMode,
                                             platform::FileModeRule::NarrowedByUmask);
    }
    platform::AnchoredPath anchor;
    if (!ApplyLinkRule(path, false, anchor)) {
        return false;
    }
    return platform::writeFileAtomically(anchor, content, platform::kDefaultFileMode,
                                         platform::FileModeRule::NarrowedByUmask);
}

bool FileUtils::LoadContentOfFileAtPath(std::string const &path, std::string &text,
                                        void * /*logger*/) {
    if (!PathExists(path)) {
        return false;
    }
    std::vector<char> raw;
    if (!ReadBytes(path, UINT64_MAX, raw)) {
        // Unreadable as a file (no access, a folder, too large): no string from either read.
        return false;
    }
    std::string bytes(raw.begin(), raw.end());
    // UTF-8 is taken as it stands, a leading mark included, as the first read gives it.
    if (platform::isValidUTF8(bytes.data(), bytes.size())) {
        text = bytes;
        return true;
    }
    std::string decoded;
    if (!DecodeWithDetectedEncoding(bytes, decoded)) {
        return false;
    }
    text = decoded;
    return true;
}

bool FileUtils::LoadContentOfFileAtPath(std::string const &path, std::vector<char> &bytes,
                                        void * /*logger*/) {
    return ReadBytes(path, UINT64_MAX, bytes);
}

bool FileUtils::LoadContentOfFileAtPath(std::string const &path, unsigned long limit,
                                        std::vector<char> &bytes, void * /*logger*/) {
    return ReadBytes(path, limit, bytes);
}

bool FileUtils::GetFileSize(std::string const &path, unsigned long long &size) {
    size = 0;
    platform::ItemAttributes attributes;
    if (path.empty() || !platform::itemAttributes(path, attributes)) {
        return false;
    }
    size = static_cast<unsigned long long>(attributes.size);
    return true;
}

} // namespace ZOLTUtils
