// Masking and the line format: one log line built from a message, six context texts, a level,
// a time and a field separator from the input. The line must be the time text, then the
// bracketed level and the fields joined by the separator, the message last: the token notice
// at level WARN for a message that holds a token, else the message with the content of every
// listed element masked, so that no such element keeps any content but "****".
//
// Input: part 0 the numbers (level, time in milliseconds); part 1 the message; parts 2 to 7
// session id, domain, sub-domain, component and the two extra texts (null when the input
// has no such part); part 8, when there, the separator.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "logging/LogTargetDefault.h"

namespace {

class Target : public zolt::LogTargetDefault {
public:
    Target() : LogTargetDefault("KXIMFuzz") {}
    void setSeparator(std::string const& text) { separator = text; }
    std::string const& fieldSeparator() const { return separator; }
};

Target& target() {
    static Target* const instance = new Target();
    return *instance;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

char const* const kMaskedNames[] = {"proxyusername", "proxy-user", "proxyuser",
                                    "user",          "username",   "proxy-password",
                                    "proxypassword", "password",   "proxypass"};

// No listed element, however its tags are written, holds anything but "****".
void checkMasked(std::string const& masked) {
    std::string const lower = lowered(masked);
    for (char const* name : kMaskedNames) {
        std::string const open = std::string("<") + name + ">";
        std::string const close = std::string("</") + name + ">";
        for (std::string::size_type at = lower.find(open); at != std::string::npos;
             at = lower.find(open, at + 1)) {
            std::string::size_type const content = at + open.size();
            std::string::size_type const end = lower.find(close, content);
            if (end == std::string::npos)
                break;
            std::string const inside = masked.substr(content, end - content);
            FUZZ_CHECK(inside.empty() || inside == "****", "a listed element is masked",
                       fuzz::quoted(masked));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    fuzz::Bytes numbers(fuzz::part(parts, 0));
    static int const levels[] = {10, 20, 30, 40, 50, 60, 70};
    std::uint8_t const levelByte = numbers.byte();
    int const level = levelByte < 200 ? levels[levelByte % 7] : static_cast<int>(numbers.u32());
    std::uint64_t const timestamp = numbers.u64();

    Target& log = target();
    log.setSeparator(parts.size() > 8 ? parts[8] : " | ");
    std::string const message(fuzz::part(parts, 1).c_str());
    std::string fields[6];
    char const* pointers[6];
    for (int i = 0; i < 6; ++i) {
        fields[i] = fuzz::part(parts, 2 + i).c_str();
        pointers[i] = static_cast<std::size_t>(2 + i) < parts.size() ? fields[i].c_str() : nullptr;
    }

    std::string line;
    log.formatLog(timestamp, static_cast<zolt::Log_Level>(level), pointers[0], pointers[1],
                  pointers[2], pointers[3], pointers[4], pointers[5], message.c_str(), line);

    std::string::size_type const token = message.find("eyJ");
    bool const hasToken =
        token != std::string::npos && message.find(".eyJ", token) != std::string::npos;
    std::string text = message;
    if (hasToken) {
        text = "Found access/device token. Log skipped.";
    } else {
        log.hideDataOfXMLTag(message.c_str(), text);
        checkMasked(text);
    }
    std::string const& sep = log.fieldSeparator();
    std::string tail = "[" +
                       log.getLogLevelString(static_cast<zolt::Log_Level>(hasToken ? 40 : level)) +
                       "]" + sep;
    for (std::string const& field : fields)
        tail += field + sep;
    tail += log.getCurrentThreadID() + sep + std::to_string(::geteuid()) + sep + text;
    FUZZ_CHECK(line.size() > tail.size() &&
                   line.compare(line.size() - tail.size(), tail.size(), tail) == 0,
               "the line is the time, the level and the fields, the message last",
               fuzz::quoted(line) + "\nexpected to end with " + fuzz::quoted(tail));
    std::string const time = line.substr(0, line.size() - tail.size());
    FUZZ_CHECK(time.size() >= sep.size() + 4 &&
                   time.compare(time.size() - sep.size(), sep.size(), sep) == 0,
               "the time text comes first", fuzz::quoted(line));
    if (timestamp != 0) {
        char milliseconds[8];
        std::snprintf(milliseconds, sizeof milliseconds, ":%03u",
                      static_cast<unsigned>(timestamp % 1000));
        FUZZ_CHECK(time.compare(time.size() - sep.size() - 4, 4, milliseconds) == 0,
                   "the time text ends with the milliseconds", fuzz::quoted(time));
    }
    return 0;
}
