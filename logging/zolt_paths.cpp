// Path texts of the logging framework. The separator is '/'. Like the platform's path-string
// methods the design names, the operations that build a path return it in a tidy form
// (doubled separators collapsed, no trailing separator except for "/" itself) and give no
// text for input that is not valid UTF-8.
#include "logging/zolt.h"

#include <libgen.h>

#include <vector>

namespace zolt {

namespace {

bool isValidUtf8(std::string const& text) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra;
        unsigned long codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra) {
            return false;
        }
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char follow = static_cast<unsigned char>(text[i + k]);
            if ((follow & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (follow & 0x3F);
        }
        static const unsigned long smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Collapses runs of '/' and drops a trailing '/' (a lone "/" stays).
std::string tidy(std::string const& path) {
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        if (c == '/' && !result.empty() && result.back() == '/') {
            continue;
        }
        result.push_back(c);
    }
    if (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

// Offset of the last component of a tidy path (0 for a bare name).
size_t lastComponentStart(std::string const& tidyPath) {
    size_t slash = tidyPath.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Offset of the extension dot of the last component of a tidy path, npos when it has none.
// A dot that opens the name (".profile") does not start an extension.
size_t extensionDot(std::string const& tidyPath) {
    if (tidyPath == "/") {
        return std::string::npos;
    }
    size_t start = lastComponentStart(tidyPath);
    size_t dot = tidyPath.rfind('.');
    if (dot == std::string::npos || dot <= start) {
        return std::string::npos;
    }
    return dot;
}

} // namespace

bool appendPath(std::string& path, std::string const& component) {
    if (!isValidUtf8(path) || !isValidUtf8(component)) {
        return false;
    }
    std::string joined = path;
    if (!joined.empty() && !component.empty()) {
        joined += '/';
    }
    joined += component;
    path = tidy(joined);
    return true;
}

bool removeLastPathComponent(std::string& path) {
    if (!isValidUtf8(path)) {
        return false;
    }
    std::string t = tidy(path);
    if (t == "/") {
        path = t;
        return true;
    }
    size_t slash = t.rfind('/');
    if (slash == std::string::npos) {
        path.clear();
    } else if (slash == 0) {
        path = "/";
    } else {
        path = t.substr(0, slash);
    }
    return true;
}

bool removeFileExtension(std::string& path) {
    if (!isValidUtf8(path)) {
        return false;
    }
    std::string t = tidy(path);
    size_t dot = extensionDot(t);
    if (dot != std::string::npos) {
        t.erase(dot);
    }
    path = t;
    return true;
}

bool addFileExtension(std::string& path, std::string const& extension) {
    if (!isValidUtf8(path) || !isValidUtf8(extension)) {
        return false;
    }
    std::string t = tidy(path);
    if (t.empty() || t == "/" || extension.find('/') != std::string::npos) {
        return false;
    }
    // The dot comes also for an empty extension: "name" + "" gives "name.".
    t += '.';
    t += extension;
    path = t;
    return true;
}

bool changeFileExtension(std::string& path, std::string const& extension) {
    std::string changed = path;
    if (!removeFileExtension(changed) || !addFileExtension(changed, extension)) {
        return false;
    }
    path = changed;
    return true;
}

bool getFileExtension(std::string const& path, std::string& extension) {
    if (path.empty()) {
        return false;
    }
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    extension = path.substr(dot + 1);
    return true;
}

bool getFilePathBaseName(std::string const& path, std::string& name) {
    name.clear();
    // basename may modify its argument, so it works on a copy of its own.
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    char const* base = basename(copy.data());
    if (base == nullptr) {
        return false;
    }
    name = base;
    return true;
}

bool isFileName(std::string const& text) {
    if (!isValidUtf8(text)) {
        return false;
    }
    std::string t = tidy(text);
    std::string last = (t == "/") ? t : t.substr(lastComponentStart(t));
    return last == text;
}

} // namespace zolt
