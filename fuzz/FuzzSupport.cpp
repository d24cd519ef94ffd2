#include "FuzzSupport.h"

#include <fcntl.h>
#include <ftw.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utils/ZOLTUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

std::vector<std::string> splitParts(std::uint8_t const* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (static_cast<char>(data[i]) == kPartSeparator)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    return parts;
}

std::string const& part(std::vector<std::string> const& parts, std::size_t index) {
    static std::string const empty;
    return index < parts.size() ? parts[index] : empty;
}

std::uint8_t Bytes::byte() {
    return atEnd() ? 0 : static_cast<std::uint8_t>(bytes_[position_++]);
}

std::uint32_t Bytes::u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return value;
}

std::uint64_t Bytes::u64() {
    std::uint64_t low = u32();
    return low | (static_cast<std::uint64_t>(u32()) << 32);
}

float Bytes::f32() {
    std::uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void fail(char const* what, std::string const& detail) {
    std::fprintf(stderr, "check failed: %s\n", what);
    if (!detail.empty())
        std::fprintf(stderr, "%s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

std::string quoted(std::string const& bytes) {
    constexpr std::size_t kShown = 2048;
    std::string out = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    out += bytes.size() > kShown ? "\"..." : "\"";
    return out;
}

bool isUTF8(std::string const& bytes) {
    // glibc passes values above U+10FFFF from UTF-8 to UTF-8 unchanged, but refuses them on
    // the way to UTF-32; so the check converts to UTF-32.
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        fail("iconv_open UTF-8 to UTF-32LE");
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    bool valid = true;
    while (inLeft > 0) {
        char buffer[4096];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) &&
            errno != E2BIG) {
            valid = false;
            break;
        }
    }
    iconv_close(converter);
    return valid;
}

bool isXmlText(std::string const& utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        std::uint32_t c;
        std::size_t length;
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else if (lead < 0xE0) {
            c = lead & 0x1F;
            length = 2;
        } else if (lead < 0xF0) {
            c = lead & 0x0F;
            length = 3;
        } else {
            c = lead & 0x07;
            length = 4;
        }
        if (i + length > utf8.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                       (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
        if (!allowed)
            return false;
        i += length;
    }
    return true;
}

namespace {

std::string& lastMessage() {
    static std::string text;
    return text;
}

int keepMessage(int, char const*, char const* component, char const*, char const*,
                char const* format, ...) {
    char text[1024];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    lastMessage() = std::string(component ? component : "") + ": " + text;
    return 0;
}

std::string& scratchPath() {
    static std::string path;
    return path;
}

int removeEntry(char const* path, struct stat const*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

void removeScratchFolder() {
    if (!scratchPath().empty())
        ::nftw(scratchPath().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void makeFolders(std::string const& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

} // namespace

void keepUtilityMessages() {
    ZOLTUtils::SetLogger(reinterpret_cast<void*>(&keepMessage), nullptr);
}

std::string lastUtilityMessage() {
    return lastMessage();
}

std::string const& scratchFolder() {
    if (scratchPath().empty()) {
        char const* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxim-fuzz-XXXXXX";
        if (!::mkdtemp(&pattern[0]))
            fail("mkdtemp", pattern + ": " + std::strerror(errno));
        scratchPath() = pattern;
        std::atexit(removeScratchFolder);
    }
    return scratchPath();
}

void writeFile(std::string const& path, std::string const& bytes) {
    std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        makeFolders(path.substr(0, slash));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("open for writing", path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write", path + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

} // namespace fuzz
