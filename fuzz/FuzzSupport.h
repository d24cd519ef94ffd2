// What the fuzz targets share: cutting an input into parts, reading numbers from a part,
// checks that say what failed before they abort, and a scratch folder for the targets that
// read files.
//
// An input of several texts is cut at the byte 0x1E (the ASCII record separator), which XML
// does not allow in a document, so a seed is a readable file. Reads past the end of a part
// give zero, so every input, however short, is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

constexpr char kPartSeparator = '\x1e';

// How many times its own size a document's text may be once its entities are expanded, well
// above what a parser with amplification limits lets through (libxml2's is 10); a text beyond
// it means that expanding entities can exhaust memory.
constexpr std::size_t kMostExpansion = 64;

// The input cut at every separator; an empty input gives one empty part.
std::vector<std::string> splitParts(std::uint8_t const* data, std::size_t size);
// The part at index, or the empty text when the input has fewer.
std::string const& part(std::vector<std::string> const& parts, std::size_t index);

// Reads a part front to back.
class Bytes {
public:
    explicit Bytes(std::string const& bytes) : bytes_(bytes) {}
    bool atEnd() const { return position_ >= bytes_.size(); }
    std::uint8_t byte();
    std::uint32_t u32(); // little-endian
    std::uint64_t u64(); // little-endian
    float f32();         // the bit pattern as it stands: NaNs and infinities included

private:
    std::string const& bytes_;
    std::size_t position_ = 0;
};

// Prints "check failed: <what>" with the detail and aborts, so that libFuzzer keeps the input
// and the replay names it.
[[noreturn]] void fail(char const* what, std::string const& detail = std::string());

// Fails the input unless the condition holds; the detail (a text) is only built then.
#define FUZZ_CHECK(condition, what, ...)                                                           \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::fuzz::fail(what, ##__VA_ARGS__);                                                     \
    } while (0)
// The bytes as a C string literal, for the detail of a failed check.
std::string quoted(std::string const& bytes);

// Well-formed UTF-8 as the standard defines it (shortest forms, no surrogates, at most
// U+10FFFF), judged by iconv rather than by the module's own validator.
bool isUTF8(std::string const& bytes);
// Characters XML 1.0 allows in a document: tab, line feed, carriage return, U+0020 to
// U+D7FF, U+E000 to U+FFFD, U+10000 and above. The text must be UTF-8.
bool isXmlText(std::string const& utf8);

// Keeps the last message the utilities report (the module-wide log function), so that a
// failed check can say why, for example, a parser refused a text. For targets that run no
// session of their own (a session installs its own log function).
void keepUtilityMessages();
// The last message kept, or the empty text.
std::string lastUtilityMessage();

// A folder of this process's own under $TMPDIR (else /tmp), made on first use and removed
// with everything in it when the process exits normally.
std::string const& scratchFolder();
// Replaces the file's content (made with its folders when missing).
void writeFile(std::string const& path, std::string const& bytes);

} // namespace fuzz
