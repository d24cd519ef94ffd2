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
#include <cerrno>
#include <cstring>

#include "logging/zolt.h"
#include "platform/AnchoredPath.h"
#include "platform/AtomicFile.h"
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

// What stands at a segment's name before the cut writes it.
enum class AtTheName {
    Nothing,  // free, or anything whose name the rename may simply replace
    Earlier,  // a plain file with one link: its bytes head the new segment
    Blocking, // a folder, or a plain file that cannot be read: no segment this time
};

// Looks at the segment's name, the folder being writable by every user. A symbolic link (the
// link rule has already taken away the one it found) and a file with other hard links (the
// data of whatever else has those links) are never opened: the rename replaces their name
// only. A plain file with a single link is taken for a segment of this log that a cut made
// earlier in the same second. Neither its owner nor its content can tell such a segment
// from a file planted under its name (the processes of every user share this log, and any
// of them may write lines into the live file), so every such file is treated alike: opened
// for reading only, its bytes (as long as it is now) are kept at the head of the new
// segment. A planted one thus never stops the cut nor gets to see a line, and a real one is
// neither overwritten nor lost. One that cannot be read cannot be kept, so it blocks.
AtTheName lookAtTheName(const platform::AnchoredPath& segment, platform::UniqueFd& earlier,
                        long long& earlierSize) {
    struct stat info {};
    if (!platform::statEntry(segment, info)) {
        return errno == ENOENT ? AtTheName::Nothing : AtTheName::Blocking;
    }
    if (S_ISDIR(info.st_mode)) {
        return AtTheName::Blocking;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
        return AtTheName::Nothing;
    }
    earlier.reset(platform::openVerified(segment, O_RDONLY | O_NONBLOCK, 0, true));
    if (!earlier.valid()) {
        // Gone, or swapped since for something never to be read: the rename replaces it.
        return errno == ENOENT || errno == ELOOP || errno == EMLINK || errno == EINVAL
                   ? AtTheName::Nothing
                   : AtTheName::Blocking;
    }
    struct stat opened {};
    if (::fstat(earlier.get(), &opened) != 0) {
        return AtTheName::Blocking;
    }
    earlierSize = static_cast<long long>(opened.st_size);
    return AtTheName::Earlier;
}

// Writes the segment of a cut: the live file (named liveName in the same folder) as long as
// it is when opened, after the bytes of an earlier segment of the same second, into a new
// file under a temporary name in the segment's folder, then renamed to the segment's name.
// So the segment appears whole or not at all, also when the writer dies in the middle, and
// everything acts relative to the folder the link rule walked to.
bool writeSegment(const platform::AnchoredPath& segment, const std::string& liveName) {
    platform::UniqueFd live(platform::retryOnInterrupt([&] {
        return ::openat(segment.folder.get(), liveName.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }));
    struct stat liveInfo {};
    if (!live.valid() || ::fstat(live.get(), &liveInfo) != 0 || !S_ISREG(liveInfo.st_mode)) {
        return false;
    }
    platform::UniqueFd earlier;
    long long earlierSize = 0;
    if (lookAtTheName(segment, earlier, earlierSize) == AtTheName::Blocking) {
        return false;
    }
    std::string temporary;
    platform::UniqueFd out(platform::createTemporaryFile(segment, 0666, temporary));
    if (!out.valid()) {
        return false;
    }
    // Only as many bytes as each file holds now: a writer that keeps appending to either
    // (the live file may be written by anyone) cannot keep the cut, and the lock, going.
    bool ok = (!earlier.valid() || platform::copyAll(earlier.get(), out.get(), earlierSize)) &&
              platform::copyAll(live.get(), out.get(), static_cast<long long>(liveInfo.st_size));
    ok = ::close(out.release()) == 0 && ok;
    ok = ok && ::renameat(segment.folder.get(), temporary.c_str(), segment.folder.get(),
                          segment.name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(segment.folder.get(), temporary.c_str(), 0);
    }
    return ok;
}

// The part of a path up to and with its last separator ("" for a bare name).
std::string folderPartOf(std::string const& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The segment's name replaces whatever stands there but a folder, so the link rule runs
// without the hard-link test: a hard link is not refused, its name is replaced.
bool cutSegment(std::string const& logFilePath, std::string const& segmentPath) {
    // Made from the live file's own name, the segment stands in its folder, where the live
    // file is then opened too.
    const std::string folder = folderPartOf(logFilePath);
    if (folderPartOf(segmentPath) != folder) {
        return false;
    }
    platform::AnchoredPath segment;
    return ZOLTUtils::FileUtils::ApplyLinkRule(segmentPath, false, segment) &&
           writeSegment(segment, logFilePath.substr(folder.size()));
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
    headerPending = true;
    if (!stream.fail()) {
        stream.close();
    }
    if (cutSegment(logFilePath, segmentPath)) {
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
