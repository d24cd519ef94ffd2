/*
 * Rewrites path texts by splitting them at "/" and joining or cutting the pieces. standardizePath
 * first runs expandTilde, the one step that looks up a home, and then rebuilds the path from the
 * components it keeps. deletingLastPathComponent and lastPathComponent share
 * withoutTrailingSeparators, so "/a/b/" and "/a/b" give the same answer.
 */
#include "platform/PathStandardizer.h"

#include <climits>
#include <vector>

#include "platform/Users.h"

namespace platform {
namespace {

std::string withoutTrailingSeparators(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~')
        return path;
    const size_t slash = path.find('/');
    // The text starts with "~", so a slash is at 1 or later and slash - 1 cannot wrap. "~ann/x"
    // has it at 4, giving the three characters "ann"; "~/x" gives an empty name, which selects
    // homeDirectory.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos
                                                                        : slash - 1);
    const std::string home = user.empty() ? homeDirectory() : homeDirectoryForUser(user);
    if (home.empty())
        return path;
    if (slash == std::string::npos)
        return home;
    return withoutTrailingSeparators(home) + path.substr(slash);
}

std::string standardizePath(const std::string& input) {
    const std::string path = expandTilde(input);
    if (path.empty())
        return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> components;
    size_t start = 0;
    // After a trailing "/" start equals the size and yields one empty component, which is skipped;
    // after the last component it is size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == ".." && absolute) {
            // Above the top there is nothing to remove: "/.." is "/".
            if (!components.empty())
                components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0)
            result += '/';
        result += components[i];
    }
    // A relative text made only of "." components still names the current folder.
    if (result.empty())
        result = ".";
    return result;
}

std::string deletingLastPathComponent(const std::string& input) {
    const std::string path = withoutTrailingSeparators(input);
    if (path == "/")
        return path;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    // Repeated separators leave some behind: "/a//b" is cut to "/a/" and then trimmed to "/a".
    return withoutTrailingSeparators(path.substr(0, slash));
}

std::string lastPathComponent(const std::string& input) {
    const std::string path = withoutTrailingSeparators(input);
    if (path == "/")
        return path;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only the index moves, and the text is cut once at the end. Were the limit 6, "/ab/cd/ef" (9)
// would shrink to "/ab/cd" (6, still too long) and then to "/ab".
void dropTooLongAncestors(std::string& path) {
    size_t end = path.size();
    while (end >= PATH_MAX) {
        size_t start = end;
        while (start > 0 && path[start - 1] == '/')
            --start;
        while (start > 0 && path[start - 1] != '/')
            --start;
        size_t parentEnd = start;
        while (parentEnd > 0 && path[parentEnd - 1] == '/')
            --parentEnd;
        if (parentEnd == 0)
            break;
        end = parentEnd;
    }
    path.resize(end);
}

} // namespace platform
