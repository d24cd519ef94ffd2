// Segments and clean-up of the file target: the live file is copied into a dated segment
// beside it once it reaches its size threshold, emptied in place, and old segments of the
// same log are deleted so that only the newest few of the last few days remain. Everything
// here runs inside the target's inter-process lock, which its callers hold.
#include "logging/LogTargetDefault.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "logging/zolt.h"
#include "platform/AnchoredPath.h"
#include "platform/SystemCall.h"
#include "utils/FileUtils.h"

namespace zolt {

namespace {

// The parts of a log path the segment names are made of.
struct LogNameParts {
    std::string folder;    // without its trailing separator ("/" for a file at the top)
    std::string stemName;  // "Install" for ".../Install.log"
    std::string extension; // "log"; empty for a log without one
};

LogNameParts partsOf(std::string const& logFilePath) {
    LogNameParts parts;
    size_t slash = logFilePath.rfind('/');
    if (slash == std::string::npos) {
        parts.folder = ".";
    } else {
        parts.folder = slash == 0 ? "/" : logFilePath.substr(0, slash);
    }
    std::string stem = logFilePath;
    removeFileExtension(stem);
    size_t stemSlash = stem.rfind('/');
    parts.stemName = stemSlash == std::string::npos ? stem : stem.substr(stemSlash + 1);
    // The extension is what appendTimeStampToFile puts on a segment: a dot that belongs to a
    // folder name gives none.
    if (!getFileExtension(logFilePath, parts.extension) ||
        parts.extension.find('/') != std::string::npos) {
        parts.extension.clear();
    }
    return parts;
}

bool digitsAt(std::string const& text, size_t at, size_t count) {
    if (at + count > text.size()) {
        return false;
    }
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

long long LogTargetDefault::segmentSizeThreshold(int level) {
    switch (level) {
    case TRACE:
        return 52428800; // 50 MiB
    case DEBUG:
        return 20971520; // 20 MiB
    default:
        return 15728640; // 15 MiB
    }
}

bool LogTargetDefault::parseSegmentName(std::string const& name, std::string const& stemName,
                                        std::string const& extension, std::string& date) {
    // stem " " YYYY-MM-DD " " HH-MM-SS [ "." extension ]
    const size_t stampLength = 1 + 10 + 1 + 8;
    std::string tail = extension.empty() ? std::string() : "." + extension;
    if (name.size() != stemName.size() + stampLength + tail.size() ||
        name.compare(0, stemName.size(), stemName) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    const size_t d = stemName.size() + 1;
    const size_t t = d + 11;
    bool shaped = name[d - 1] == ' ' && digitsAt(name, d, 4) && name[d + 4] == '-' &&
                  digitsAt(name, d + 5, 2) && name[d + 7] == '-' && digitsAt(name, d + 8, 2) &&
                  name[t - 1] == ' ' && digitsAt(name, t, 2) && name[t + 2] == '-' &&
                  digitsAt(name, t + 3, 2) && name[t + 5] == '-' && digitsAt(name, t + 6, 2);
    if (!shaped) {
        return false;
    }
    date = name.substr(d, 10);
    return true;
}

std::vector<std::string> LogTargetDefault::keepDates(int n) {
    std::vector<std::string> dates;
    for (int i = 0; i < n; ++i) {
        std::string date;
        if (getOffSetDate(date, -i)) {
            dates.push_back(date);
        }
    }
    return dates;
}

bool LogTargetDefault::markerKeepsLogs(std::string const& folder) {
    // At most nine bytes: "keeplogs" alone (or followed by a zero byte) keeps every segment;
    // a newline or anything else after it does not.
    char marker[10] = {0};
    std::string path = folder + "/vru.trace";
    // Non-blocking: a FIFO under the marker's name must not hang the writers waiting on the lock.
    int fd = platform::retryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); });
    if (fd >= 0) {
        size_t have = 0;
        while (have < 9) {
            ssize_t got = platform::retryOnInterrupt(
                [&] { return ::read(fd, marker + have, 9 - have); });
            if (got <= 0) {
                break;
            }
            have += static_cast<size_t>(got);
        }
        ::close(fd);
    }
    return std::strcmp(marker, "keeplogs") == 0;
}

bool LogTargetDefault::SegmentLogFile(bool /*unused*/) {
    const LogNameParts parts = partsOf(logFilePath);
    const bool keepLogs = markerKeepsLogs(parts.folder);
    const long long threshold = segmentSizeThreshold(level);
    long long size = 0;
    if (!getFileSize(logFilePath, size)) {
        return false;
    }
    if (size < threshold) {
        return true;
    }
    std::string segmentPath = logFilePath;
    appendTimeStampToFile(segmentPath);
    // A segment of this very second already exists (the file refilled within a second):
    // copying now would overwrite it and lose its lines. Leave the file as it is; the false
    // result makes the next locked write check again, by then under a new name.
    struct stat existing {};
    if (::lstat(segmentPath.c_str(), &existing) == 0) {
        return false;
    }
    headerPending = true;
    if (!stream.fail()) {
        stream.close();
    }
    if (copyContentOfFileToFile(logFilePath, segmentPath, false)) {
        cleanFile();
    }
    bool reopened = SetStreamHandle(stream);
    if (!keepLogs) {
        removeLogFilesExceptLastN(4);
    }
    return reopened;
}

bool LogTargetDefault::cleanFile() {
    if (stream.is_open()) {
        stream.close();
    }
    // The link rule, then a truncating open relative to the folder it walked to, which
    // refuses a link planted since and empties the file only once it is known to be a plain
    // file with one link that the name still gives, so nothing is ever written through a
    // link or into another folder.
    platform::AnchoredPath anchor;
    if (!ZOLTUtils::FileUtils::ApplyLinkRule(logFilePath, true, anchor)) {
        return false;
    }
    platform::UniqueFd file(
        platform::openVerified(anchor, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666, true));
    return file.valid();
}

namespace {

// The segments of one log in its folder, by date; every other entry is left alone.
void removeSegments(std::string const& logFilePath, int n, bool keepNewestOnly) {
    if (n <= 0) {
        return;
    }
    const LogNameParts parts = partsOf(logFilePath);
    const std::vector<std::string> dates = LogTargetDefault::keepDates(n);
    // Without every keep date (a clock that gives no local date) nothing can be told old.
    if (dates.size() != static_cast<size_t>(n)) {
        return;
    }
    DIR* folder = ::opendir(parts.folder.c_str());
    if (folder == nullptr) {
        return;
    }
    std::vector<std::string> candidates;
    while (struct dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        std::string date;
        if (!LogTargetDefault::parseSegmentName(name, parts.stemName, parts.extension, date)) {
            continue;
        }
        std::string path = parts.folder == "/" ? "/" + name : parts.folder + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (std::find(dates.begin(), dates.end(), date) == dates.end()) {
            ::unlink(path.c_str());
        } else {
            candidates.push_back(path);
        }
    }
    ::closedir(folder);
    if (!keepNewestOnly || candidates.size() <= static_cast<size_t>(n)) {
        return;
    }
    // Fixed-width names: byte order is age order, oldest first.
    std::sort(candidates.begin(), candidates.end());
    for (size_t i = 0; i + static_cast<size_t>(n) < candidates.size(); ++i) {
        ::unlink(candidates[i].c_str());
    }
}

} // namespace

int LogTargetDefault::removeLogFilesExceptLastN(int n) {
    removeSegments(logFilePath, n, true);
    return 0;
}

int LogTargetDefault::removeLogFilesBeforeNDays(int n) {
    removeSegments(logFilePath, n, false);
    return 0;
}

std::string& LogTargetDefault::getRenamedFilePath() {
    return renamedFilePath;
}

bool LogTargetDefault::renameLogFile() {
    std::string newPath = logFilePath;
    if (!removeFileExtension(newPath)) {
        return false;
    }
    std::string stamp;
    getDatetime(stamp);
    newPath += " " + stamp;
    std::string extension;
    getFileExtension(logFilePath, extension);
    if (!addFileExtension(newPath, extension)) {
        return false;
    }
    if (fileExistsAtPath(newPath)) {
        return false;
    }
    if (!renamePathToPath(logFilePath, newPath)) {
        return false;
    }
    renamedFilePath = newPath;
    return true;
}

} // namespace zolt
