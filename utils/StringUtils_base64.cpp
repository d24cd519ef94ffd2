// GUID texts, their short URL-safe form, and Base64 of byte data.
#include "utils/StringUtils.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/Uuid.h"
#include "utils/ZOLTUtils.h"

namespace StringUtils {

namespace {
char const kComponent[] = "StringUtils";
}

bool GUIDString(std::string& out) {
    out = platform::newUuidText();
    return true;
}

bool GUIDToBase64(std::string& guid, void* logger) {
    std::string hex(guid);
    Replace(hex, "}", "");
    Replace(hex, "{", "");
    Replace(hex, "-", "");

    // Pairs of characters read by strtol in base 16; an odd last character is read alone,
    // and a pair without a hexadecimal digit gives the byte 0.
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::string pair = hex.substr(i, 2);
        long value = std::strtol(pair.c_str(), nullptr, 16);
        bytes.push_back(static_cast<char>(value & 0xFF));
    }

    std::string encoded;
    // Deliberately without the logger: the encoder's own complaint goes to the module hooks.
    if (!EncodeDataInBase64(bytes.data(), static_cast<int>(bytes.size()), encoded, nullptr)) {
        ZOLTUtils::LogUtilityMessage(logger, 40, kComponent, "Failed to convert GUID to Base64");
        return false;
    }
    Replace(encoded, "/", "_");
    Replace(encoded, "+", "-");
    // For the 16 bytes of a GUID the last two characters are the pad characters.
    encoded.resize(encoded.size() >= 2 ? encoded.size() - 2 : 0);
    guid = encoded;
    return true;
}

bool EncodeDataInBase64(char const* data, int length, std::string& out, void* logger) {
    if (!data || length <= 0) {
        ZOLTUtils::LogUtilityMessage(logger, 40, kComponent,
                                     "Invalid arguments to utilEncodeDataInBase64.");
        return false;
    }
    out.reserve(out.size() + (static_cast<std::size_t>(length) + 2) / 3 * 4);
    Base64Encode(data, data + length, std::back_inserter(out));
    return true;
}

namespace {
// Decodes the NUL-terminated text into a container of its own; the length argument of the
// callers only has to be nonzero.
template <typename Container>
bool decodeText(char const* text, int length, Container& decoded, void* logger) {
    if (!text || length == 0) {
        ZOLTUtils::LogUtilityMessage(logger, 40, kComponent,
                                     "Invalid arguments to utilDecodeBase64Data.");
        return false;
    }
    std::string input(text);
    bool ok = false;
    Base64Decode(input.begin(), input.end(), std::back_inserter(decoded), ok);
    if (!ok) {
        ZOLTUtils::LogUtilityMessage(logger, 40, kComponent, "Failed to decode from base 64.");
        return false;
    }
    return true;
}
} // namespace

bool DecodeBase64Data(char const* text, int length, std::string& out, void* logger) {
    std::string decoded;
    if (!decodeText(text, length, decoded, logger)) return false;
    out = std::move(decoded);
    return true;
}

bool DecodeBase64Data(char const* text, int length, unsigned char** data, int& dataLength,
                      void* logger) {
    std::vector<unsigned char> decoded;
    if (!decodeText(text, length, decoded, logger)) return false;
    // dataLength is an int: a decoded size beyond its range (a text of more than about
    // 2.8 GiB) is refused rather than reported with a wrapped count.
    if (decoded.size() > static_cast<std::size_t>(0x7FFFFFFF)) {
        ZOLTUtils::LogUtilityMessage(logger, 40, kComponent, "Failed to decode from base 64.");
        return false;
    }
    dataLength = static_cast<int>(decoded.size());
    if (data && !decoded.empty()) {
        *data = new unsigned char[decoded.size()];
        std::memcpy(*data, decoded.data(), decoded.size());
    }
    return true;
}

} // namespace StringUtils
