/*
 * Makes a path absolute and hands it to a desktop tool run as a child process. workspaceOpen gives
 * xdg-open the plain path, while workspaceSelectFile sends the escaped URL from fileURLForPath
 * over D-Bus. Both need the process to have run and its result to report success.
 */
#include "platform/Workspace.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

#include "platform/ChildProcess.h"

namespace platform {

namespace {

// The parts are only joined: "." and ".." and symbolic links stay as they are, and an empty path
// means the working folder.
std::string absolutePath(const std::string &path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20)) {
            return path;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string folder(buffer.data());
    if (path.empty()) {
        return folder;
    }
    // The root already ends in a slash, so "a" becomes "/a" there and not "//a".
    return folder == "/" ? "/" + path : folder + "/" + path;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

} // namespace

std::string fileURLForPath(const std::string &path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are taken as unsigned because a negative char would index outside hex below.
    for (unsigned char c : absolutePath(path)) {
        if (isUnreserved(c)) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // The high four bits come first: a blank, 0x20, becomes "%20", and a two-byte
            // character such as C3 A9 becomes "%C3%A9".
            url += hex[c >> 4];
            url += hex[c & 0x0F];
        }
    }
    return url;
}

bool workspaceOpen(const std::string &path) {
    // An absolute path never begins with '-', so xdg-open cannot take it for an option.
    ChildResult result;
    return runProcess("xdg-open", {absolutePath(path)}, ChildOutput::Discard, result) &&
           result.succeeded();
}

bool workspaceSelectFile(const std::string &path, const std::string & /*rootFolder*/) {
    // The URL is percent-escaped, so no ',' can split dbus-send's array argument.
    ChildResult result;
    std::vector<std::string> arguments = {"--session",
                                          "--dest=org.freedesktop.FileManager1",
                                          "--type=method_call",
                                          "/org/freedesktop/FileManager1",
                                          "org.freedesktop.FileManager1.ShowItems",
                                          "array:string:" + fileURLForPath(path),
                                          "string:"};
    return runProcess("dbus-send", arguments, ChildOutput::Discard, result) && result.succeeded();
}

} // namespace platform
