// Path strings of ZOLTUtils::FileUtils: text work on '/' separated UTF-8 paths.
#include <libgen.h>

#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/PathStandardizer.h"
#include "utils/FileUtils.h"

namespace ZOLTUtils {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        size_t length;
        unsigned min;
        unsigned value;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, min = 0x80, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, min = 0x800, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, value = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

} // namespace

bool FileUtils::AppendPath(std::string& base, std::string const& part, void*) {
    if (base.empty() || part.empty())
        return false;
    size_t start = part.find_first_not_of('/');
    if (base.back() != '/')
        base += '/';
    if (start != std::string::npos)
        base.append(part, start, std::string::npos);
    return true;
}

bool FileUtils::RemoveSeparatorAtEnd(std::string& path) {
    if (path.empty())
        return false;
    // The text counts as a C string: whatever follows a NUL is not part of it.
    std::string text(path.c_str());
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    path = text;
    return true;
}

bool FileUtils::ConvertPathToOSPath(std::string& path) {
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    // The platform has no string for bytes that are not UTF-8 and so nothing to standardize:
    // such a text keeps its separators converted and is otherwise left as it is.
    if (isValidUtf8(path))
        path = platform::standardizePath(std::string(path.c_str()));
    return true;
}

bool FileUtils::getAbsoluteFilePath(std::string const& path, std::string& absolutePath) {
    // The allocating form of realpath: no fixed buffer that a long result could overrun.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved) {
        absolutePath = path;
        return false;
    }
    absolutePath = resolved;
    free(resolved);
    return true;
}

bool FileUtils::GetParentDirectory(std::string& path) {
    if (path.empty())
        return false;
    // dirname may write into its argument, so it gets a copy.
    const char* text = path.c_str();
    std::vector<char> copy(text, text + std::char_traits<char>::length(text) + 1);
    const char* parent = dirname(copy.data());
    path = parent ? parent : "";
    return true;
}

bool FileUtils::GetFileNameFromPath(std::string const& path, std::string& name, void*) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos)
        name = path.substr(slash + 1);
    return true;
}

std::string FileUtils::RenameExtension(std::string const& path, std::string const& extension) {
    std::string result = path;
    const size_t dot = result.rfind('.');
    if (dot != std::string::npos)
        result.erase(dot);
    return result + extension;
}

std::string FileUtils::GetRelativePath(std::string const& base, std::string const& path) {
    if (path.size() <= base.size())
        return std::string();
    size_t i = 0;
    size_t j = 0;
    // Character by character, not by component: separators on either side are skipped and
    // letters compared without case.
    while (j < path.size() && i < base.size()) {
        if (isSeparator(base[i])) {
            ++i;
        } else if (isSeparator(path[j])) {
            ++j;
        } else if (std::tolower(static_cast<unsigned char>(base[i])) !=
                   std::tolower(static_cast<unsigned char>(path[j]))) {
            return std::string();
        } else {
            ++i;
            ++j;
        }
    }
    while (j < path.size() && isSeparator(path[j]))
        ++j;
    return j < path.size() ? path.substr(j) : std::string();
}

} // namespace ZOLTUtils
