// The text-file reader on a file made of the input: UTF-8 as it stands, or a text whose
// byte-order mark names UTF-32 or UTF-16 (either byte order), converted to UTF-8; anything
// else is refused and leaves the text untouched. The expected answer comes from iconv, not
// from the module's own decoders. The byte readers must give the file's bytes.
//
// Input: the whole file.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "utils/FileUtils.h"

using ZOLTUtils::FileUtils;

namespace {

// The bytes converted from the encoding to UTF-8 by iconv; false for bytes that are no text
// in that encoding (malformed, a lone surrogate, a value beyond Unicode, a cut-off unit).
bool convert(char const* encoding, std::string const& bytes, std::string& out) {
    iconv_t converter = iconv_open("UTF-8", encoding);
    if (converter == reinterpret_cast<iconv_t>(-1))
        fuzz::fail("iconv_open", encoding);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::string text;
    bool ok = true;
    while (inLeft > 0) {
        char buffer[4096];
        char* cursor = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t const result = iconv(converter, &in, &inLeft, &cursor, &outLeft);
        text.append(buffer, static_cast<std::size_t>(cursor - buffer));
        if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(converter);
    if (ok)
        out = text;
    return ok;
}

bool startsWith(std::string const& bytes, std::string const& mark) {
    return bytes.compare(0, mark.size(), mark) == 0;
}

// What the reader must give: UTF-8 whole; otherwise the text after a UTF-32 mark (tested
// first: the little-endian UTF-16 mark begins the UTF-32 one) or a UTF-16 mark.
bool expectedText(std::string const& bytes, std::string& out) {
    if (fuzz::isUTF8(bytes)) {
        out = bytes;
        return true;
    }
    struct {
        std::string mark;
        char const* encoding;
    } const marks[] = {
        {std::string("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
        {std::string("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
        {"\xFF\xFE", "UTF-16LE"},
        {"\xFE\xFF", "UTF-16BE"},
    };
    for (auto const& mark : marks) {
        if (startsWith(bytes, mark.mark))
            return convert(mark.encoding, bytes.substr(mark.mark.size()), out);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string const bytes(reinterpret_cast<char const*>(data), size);
    static std::string const path = fuzz::scratchFolder() + "/text.txt";
    fuzz::writeFile(path, bytes);

    std::string text = "untouched";
    bool const read = FileUtils::LoadContentOfFileAtPath(path, text);
    std::string expected;
    bool const readable = expectedText(bytes, expected);
    FUZZ_CHECK(read == readable,
               read ? "the reader takes what iconv refuses" : "the reader refuses what iconv takes",
               fuzz::quoted(bytes));
    FUZZ_CHECK(read ? text == expected : text == "untouched",
               read ? "the reader's text is iconv's" : "a refused file leaves the text",
               fuzz::quoted(text) + "\niconv: " + fuzz::quoted(expected));

    std::vector<char> all(3, 'x');
    FUZZ_CHECK(FileUtils::LoadContentOfFileAtPath(path, all) &&
                   std::string(all.begin(), all.end()) == bytes,
               "the byte reader gives the file");
    std::vector<char> head;
    FUZZ_CHECK(FileUtils::LoadContentOfFileAtPath(path, size / 2, head) &&
                   std::string(head.begin(), head.end()) == bytes.substr(0, size / 2),
               "the limited byte reader gives the file's head");
    return 0;
}
