// Path strings: the text functions of the utilities and the platform's path standardizer on
// paths from the input, short and, repeated, longer than PATH_MAX. Each result must keep
// its promise: a join keeps the base and the part, a standardized path has no empty, "."
// or (when absolute) ".." component and standardizes to itself, a trimmed path ends in no
// separator, and what a function cuts off or keeps is part of the text it was given.
//
// Input: part 0 a path; part 1 a second path (a part to join, or the base of a relative
// path); part 2 an extension; part 3 one byte, how many times to repeat the path for the
// long-path rule.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/PathStandardizer.h"
#include "utils/FileUtils.h"

using ZOLTUtils::FileUtils;

namespace {

bool endsWith(std::string const& text, std::string const& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(std::string const& text, std::string const& head) {
    return text.compare(0, head.size(), head) == 0;
}

void checkStandardized(std::string const& path) {
    std::string const standard = platform::standardizePath(path);
    // A tilde that only comes to the front once "." is removed ("./~" gives "~") is expanded
    // by the next standardization, as the platform's own string method does.
    if (standard[0] != '~')
        FUZZ_CHECK(platform::standardizePath(standard) == standard,
                   "a standardized path standardizes to itself",
                   fuzz::quoted(path) + " gives " + fuzz::quoted(standard));
    if (standard.size() > 1) {
        FUZZ_CHECK(standard.find("//") == std::string::npos && !endsWith(standard, "/"),
                   "a standardized path has no empty component", fuzz::quoted(standard));
        std::string const wrapped = "/" + standard + "/";
        FUZZ_CHECK(wrapped.find("/./") == std::string::npos,
                   "a standardized path has no . component", fuzz::quoted(standard));
        if (standard[0] == '/')
            FUZZ_CHECK(wrapped.find("/../") == std::string::npos,
                       "an absolute standardized path has no .. component", fuzz::quoted(standard));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    std::string const& path = fuzz::part(parts, 0);
    std::string const& other = fuzz::part(parts, 1);
    std::string const& extension = fuzz::part(parts, 2);

    std::string joined = path;
    bool const join = FileUtils::AppendPath(joined, other);
    FUZZ_CHECK(join == (!path.empty() && !other.empty()), "a join needs two texts");
    if (join) {
        std::string::size_type const start = other.find_first_not_of('/');
        std::string const tail = start == std::string::npos ? "" : other.substr(start);
        FUZZ_CHECK(startsWith(joined, path) && endsWith(joined, tail) &&
                       joined.size() == path.size() + (path.back() == '/' ? 0 : 1) + tail.size(),
                   "a join is the base, one separator and the part", fuzz::quoted(joined));
    }

    std::string trimmed = path;
    if (FileUtils::RemoveSeparatorAtEnd(trimmed))
        FUZZ_CHECK(!endsWith(trimmed, "/") && startsWith(path, trimmed),
                   "a trimmed path ends in no separator", fuzz::quoted(trimmed));

    std::string converted = path;
    FileUtils::ConvertPathToOSPath(converted);
    FUZZ_CHECK(converted.find('\\') == std::string::npos, "an OS path has no backslash");

    std::string const plain(path.c_str());
    if (fuzz::isUTF8(plain))
        checkStandardized(plain);
    platform::expandTilde(path);
    std::string const last = platform::lastPathComponent(path);
    std::string const folder = platform::deletingLastPathComponent(path);
    FUZZ_CHECK(path.find(last) != std::string::npos && startsWith(path, folder.substr(0, 1)),
               "the last component and the folder come from the path");

    std::string parent = path;
    FileUtils::GetParentDirectory(parent);
    std::string name = path + "/untouched";
    FileUtils::GetFileNameFromPath(path, name);
    std::string::size_type const slash = path.rfind('/');
    FUZZ_CHECK(name == (slash == std::string::npos ? path + "/untouched" : path.substr(slash + 1)),
               "a file name is the text after the last separator");
    FUZZ_CHECK(endsWith(FileUtils::RenameExtension(path, extension), extension),
               "a renamed path ends with the extension");
    std::string const relative = FileUtils::GetRelativePath(other, path);
    FUZZ_CHECK(endsWith(path, relative), "a relative path is the end of the path");

    // A path longer than the system allows, made of the text repeated.
    fuzz::Bytes count(fuzz::part(parts, 3));
    std::size_t repeats = count.byte();
    if (!path.empty() && repeats > 0) {
        std::string long_path;
        while (long_path.size() < PATH_MAX + repeats * path.size() % PATH_MAX)
            long_path += path;
        std::string dropped = long_path;
        platform::dropTooLongAncestors(dropped);
        FUZZ_CHECK(startsWith(long_path, dropped), "dropping ancestors keeps the start");
        std::string longParent = long_path;
        FileUtils::GetParentDirectory(longParent);
        if (fuzz::isUTF8(long_path) && long_path.find('\0') == std::string::npos)
            checkStandardized(long_path);
    }
    return 0;
}
