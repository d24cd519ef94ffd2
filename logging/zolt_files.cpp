// File and folder functions of the logging framework, and the file copy that cuts a segment.
#include "logging/zolt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/AnchoredPath.h"
#include "platform/FileSystem.h"
#include "platform/SystemCall.h"
#include "utils/FileUtils.h"

namespace zolt {

bool createDirectoryPath(std::string const& path) {
    // Missing parents too, default attributes; an existing folder is success.
    return !path.empty() && platform::createDirectory(path, true, nullptr);
}

bool fileExistsAtPath(std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool folderExitsAtPath(std::string const& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool renamePathToPath(std::string const& from, std::string const& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool getFileSize(std::string const& path, long long& size) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return false;
    }
    size = static_cast<long long>(info.st_size);
    return true;
}

bool copyContentOfFileToFile(std::string const& source, std::string& destination,
                             bool allowLinks) {
    // The link rule runs before the source is opened, so a link at the destination goes even
    // when the source turns out to be unreadable. Without links allowed, the destination is
    // then opened only relative to the folder the rule walked to, so a folder swapped for a
    // link since is never entered.
    platform::AnchoredPath anchor;
    if (!allowLinks && !ZOLTUtils::FileUtils::ApplyLinkRule(destination, true, anchor)) {
        return false;
    }
    // Non-blocking opens: a FIFO planted at either path fails the copy instead of hanging the
    // writers that wait on the log's lock. Regular files do not notice the flag.
    platform::UniqueFd in(platform::retryOnInterrupt(
        [&] { return ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
    if (!in.valid()) {
        return false;
    }
    // With links allowed the copy goes through whatever is at the path. Without, the open
    // itself refuses a link planted after the rule ran, and the file is emptied only once it
    // is known to be a plain file with a single link that the name still gives.
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC;
    platform::UniqueFd out(
        allowLinks ? platform::retryOnInterrupt(
                         [&] { return ::open(destination.c_str(), flags, 0666); })
                   : platform::openVerified(anchor, flags, 0666, true));
    if (!out.valid()) {
        return false;
    }
    // To the end of the source. A read or write error fails the copy, so that the caller
    // never empties a live file whose content did not reach its segment.
    return platform::copyAll(in.get(), out.get());
}

bool appendTimeStampToFile(std::string& path) {
    // The other results are not looked at; the extension goes back on only when the name
    // had one, so a name without an extension gets the time stamp and no dot.
    std::string stem = path;
    removeFileExtension(stem);
    std::string stamp;
    getDatetime(stamp);
    stem += " " + stamp;
    std::string extension;
    if (getFileExtension(path, extension)) {
        addFileExtension(stem, extension);
    }
    path = stem;
    return true;
}

} // namespace zolt
