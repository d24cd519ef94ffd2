// Masking of credentials in a message: a message that looks as if it holds an access token
// gives way to a fixed notice, and otherwise the content of the listed XML elements becomes
// "****", whatever the letter case of their tags. Every text that leaves the module with a
// message in it (the log line, the collected summary entries) is treated here.
#include "logging/LogTargetDefault.h"

#include <cstring>

namespace zolt {

namespace {

constexpr char kMask[] = "****";
constexpr int kMaskLength = 4;
constexpr char kTokenNotice[] = "Found access/device token. Log skipped.";

} // namespace

std::string_view LogTargetDefault::maskedMessage(std::string_view message, std::string& storage,
                                                 bool& tokenFound) {
    size_t const first = message.find("eyJ");
    tokenFound = first != std::string_view::npos &&
                 message.find(".eyJ", first) != std::string_view::npos;
    if (tokenFound) {
        return kTokenNotice;
    }
    // No tag can match without a '<': the masked text would equal the message.
    if (message.find('<') == std::string_view::npos) {
        return message;
    }
    storage.assign(message);
    hideDataOfXMLTag(storage.c_str(), storage);
    return storage;
}

void LogTargetDefault::initializeXMLTagNameList() {
    // Applied in this order; an element of an earlier name that holds one of a later name
    // is masked as a whole.
    for (char const* name : {"proxyusername", "proxy-user", "proxyuser", "user", "username",
                             "proxy-password", "proxypassword", "password", "proxypass"}) {
        xmlTagNames.emplace_back(name);
    }
}

void LogTargetDefault::hideDataOfXMLTagHelper(std::string& text, int const& openPos,
                                              int const& closePos, int const& openLen) {
    // Positions that do not describe an element with content inside the text change nothing.
    if (openPos < 0 || openLen < 0 || closePos < 0 ||
        static_cast<long long>(openPos) + openLen >= closePos ||
        static_cast<size_t>(closePos) > text.size()) {
        return;
    }
    size_t const contentStart = static_cast<size_t>(openPos) + static_cast<size_t>(openLen);
    text.replace(contentStart, static_cast<size_t>(closePos) - contentStart, kMask,
                 kMaskLength);
}

void LogTargetDefault::hideDataOfXMLTag(char const* message, std::string& text) {
    (void)message;
    if (xmlTagNames.empty()) {
        return;
    }
    // Positions are taken from `text` itself. For the copy of `message` that callers pass this
    // is the same; a text that differs from the message is still masked by its own content
    // rather than cut at positions that do not belong to it.
    // Without a '<' no tag can match, so the lower-cased copy is not needed.
    if (std::memchr(text.data(), '<', text.size()) == nullptr) {
        return;
    }
    // ASCII capitals only, so every position in lower is the same position in text.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (std::string const& name : xmlTagNames) {
        std::string const open = "<" + name + ">";
        std::string const close = "</" + name + ">";
        size_t from = 0;
        while (from <= lower.size()) {
            size_t const openPos = lower.find(open, from);
            if (openPos == std::string::npos) {
                break;
            }
            size_t const contentStart = openPos + open.size();
            size_t const closePos = lower.find(close, contentStart);
            if (closePos == std::string::npos) {
                break;
            }
            if (closePos > contentStart) {
                int const openAt = static_cast<int>(openPos);
                int const closeAt = static_cast<int>(closePos);
                int const openLength = static_cast<int>(open.size());
                hideDataOfXMLTagHelper(text, openAt, closeAt, openLength);
                hideDataOfXMLTagHelper(lower, openAt, closeAt, openLength);
                from = contentStart + kMaskLength + close.size();
            } else {
                from = closePos + close.size();
            }
        }
    }
}

} // namespace zolt
