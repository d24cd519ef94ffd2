// Construction, registration, destruction and the log file's stream.
#include "logging/LogTargetDefault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "logging/zolt.h"
#include "platform/AnchoredPath.h"
#include "platform/SystemCall.h"
#include "utils/FileUtils.h"

namespace zolt {

namespace {

#if defined(__GLIBCXX__)
// The stream's own descriptor and whether its buffer holds output not yet handed on. Both
// are protected in std::filebuf; a class derived from it may name them for any filebuf.
struct FileBufferAccess : std::filebuf {
    // -1 for a buffer without a file (whose descriptor query would read a null FILE).
    static int descriptor(std::filebuf* buffer) {
        if (!buffer->is_open()) {
            return -1;
        }
        return (buffer->*&FileBufferAccess::_M_file).fd();
    }
    static bool holdsOutput(std::filebuf* buffer) {
        return (buffer->*&FileBufferAccess::pptr)() != (buffer->*&FileBufferAccess::pbase)();
    }
};
#endif

// Whether the stream holds the very file `checked` describes, by the device and inode of its
// own descriptor (never by path). Where the descriptor cannot be reached the answer is no.
bool isOpenedFile(std::fstream& stream, struct stat const& checked) {
#if defined(__GLIBCXX__)
    int const fd = FileBufferAccess::descriptor(stream.rdbuf());
    struct stat held {};
    return fd >= 0 && ::fstat(fd, &held) == 0 && held.st_dev == checked.st_dev &&
           held.st_ino == checked.st_ino;
#else
    (void)stream;
    (void)checked;
    return false;
#endif
}

} // namespace

LogTargetDefault::LogTargetDefault(char const* identifierText) : LogTargetBase() {
    setIdentifier(identifierText);
    threadIdSupported = true;
    int major = 0;
    int minor = 0;
    int patch = 0;
    utilGetCurrentOSVersion(major, minor, patch);
    // Mac OS X 10.5 and older lack the thread-id call; 10.6 and 11.0 and later have it.
    // Numbers below 10 are not such versions but a Linux kernel release (the platform's
    // answer without a SystemVersion.plist), where gettid always exists, so only 10.0 to
    // 10.5 turn thread ids off.
    if (major == 10 && minor <= 5) {
        threadIdSupported = false;
    }
    initializeXMLTagNameList();
    initializeHeader();
    headerPending = false;
}

LogTargetDefault::~LogTargetDefault() {
    if (lock) {
        lock->finalize();
        delete lock;
        lock = nullptr;
    }
    if (!stream.fail() && stream.is_open()) {
        stream.close();
    }
}

bool LogTargetDefault::SetStreamHandle(std::fstream& target) {
    // The link rule made one with the open: the folders are walked without following links
    // and the last one is held open; a symbolic link at the name is removed (never its
    // target) and the name then counts as new; a linked parent folder or a hard-linked file
    // is refused. The file is then opened relative to that folder, never through a link,
    // and checked to be the single-linked regular file the name still gives.
    platform::AnchoredPath anchor;
    if (!ZOLTUtils::FileUtils::ApplyLinkRule(logFilePath, true, anchor)) {
        return false;
    }
    if (target.is_open()) {
        target.close();
    }
    bool created = false;
    int const fd = platform::openVerified(anchor, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK,
                                          0666, true, &created);
    if (fd == -1) {
        target.setstate(std::ios::failbit);
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        target.setstate(std::ios::failbit);
        return false;
    }
    // The stream opens that very file through the descriptor's /proc entry.
    target.clear();
    std::string const viaDescriptor = "/proc/self/fd/" + std::to_string(fd);
    target.open(viaDescriptor, std::ios::out | std::ios::app);
    if (!target.is_open()) {
        // No /proc: open the path again, and keep it only when the file the stream holds is
        // the one checked (a link swapped in meanwhile leads to another file).
        target.clear();
        target.open(logFilePath, std::ios::out | std::ios::app);
        if (target.is_open() && !isOpenedFile(target, opened)) {
            target.close();
            target.setstate(std::ios::failbit);
        }
    }
    if (target.fail() || target.bad()) {
        ::close(fd);
        return false;
    }
    if (created) {
        // A new log file is shared by the processes of every user: 0666 whatever the umask.
        if (::fchmod(fd, 0666) != 0) {
            std::string const reason = platform::errorText(errno);
            std::fprintf(stderr, "\n Error Set File permissions. errno = %s", reason.c_str());
        }
    }
    ::close(fd);
    return true;
}

bool LogTargetDefault::SetStreamPath(char const* name) {
    std::string folder;
    if (!getTempPath(folder)) {
        return false;
    }
    if (!appendPath(folder, name ? std::string(name) : std::string())) {
        return false;
    }
    logFilePath = folder;
    return true;
}

bool LogTargetDefault::onRegisterTarget() {
    if (!isValid) {
        return false;
    }
    try {
        if (logFilePath.empty() && !SetStreamPath(fileName.c_str())) {
            return false;
        }
        if (!SetStreamHandle(stream)) {
            return false;
        }
        if (!lock) {
            // A lock whose set cannot be made holds none; the write path then writes this
            // target's lines without it.
            lock = new (std::nothrow) BinaryLock();
            if (lock) {
                joinFileLock();
            }
        }
    } catch (...) {
        return false; // out of memory while building the path: refused like a failed open
    }
    timeval now{};
    getCurrentTime(now);
    lastSegmentCheck = now.tv_sec;
    lastLogTime = now.tv_sec;
    if (lock && takeFileLock()) {
        try {
            SegmentLogFile(true);
        } catch (...) {
            // The check is repeated by the write path; the lock must be given back either way.
        }
        lock->release();
    }
    isRegistered = true;
    return true;
}

bool LogTargetDefault::onUnregisterTarget() {
    if (!stream.fail()) {
        stream.close();
    }
    if (lock) {
        lock->finalize();
        delete lock;
        lock = nullptr;
    }
    isRegistered = false;
    return true;
}

void LogTargetDefault::WriteStream(char const* line) {
    if (!line) {
        return;
    }
    size_t const length = std::strlen(line);
    // A stream that is not good writes nothing and is marked failed; a line that does not
    // go through, or a flush that fails, marks it bad, as the stream's own write would.
    if (!stream.good()) {
        stream.setstate(std::ios::failbit);
        return;
    }
    std::filebuf* buffer = stream.rdbuf();
    constexpr size_t kShortLine = 1024;
#if defined(__GLIBCXX__)
    // Line and newline go to the stream's open file in one write(2) on its own descriptor,
    // the bytes the flushed stream would write, without the trip through its buffer. Output
    // the buffer still holds goes first; a stream without a file takes the path below, where
    // it fails as before.
    int const fd = FileBufferAccess::descriptor(buffer);
    if (fd >= 0) {
        if (FileBufferAccess::holdsOutput(buffer) && buffer->pubsync() == -1) {
            stream.setstate(std::ios::badbit);
            return;
        }
        bool written;
        if (length < kShortLine) {
            char joined[kShortLine];
            std::memcpy(joined, line, length);
            joined[length] = '\n';
            written = platform::writeAll(fd, joined, length + 1);
        } else {
            std::string joined;
            joined.reserve(length + 1);
            joined.append(line, length);
            joined.push_back('\n');
            written = platform::writeAll(fd, joined.data(), joined.size());
        }
        if (!written) {
            stream.setstate(std::ios::badbit);
        }
        return;
    }
#endif
    // Through the stream's buffer, whose flush hands the file one write(2) for line and
    // newline: a line that fits the buffer goes through it; a longer one is joined with its
    // newline first, since the stream writes a piece larger than its buffer straight through.
    // The pieces go to the buffer directly, without the sentries of write, put and flush.
    bool written;
    if (length < kShortLine) { // libstdc++ writes pieces from 1 KiB on directly
        written = buffer->sputn(line, static_cast<std::streamsize>(length)) ==
                      static_cast<std::streamsize>(length) &&
                  buffer->sputc('\n') != std::char_traits<char>::eof();
    } else {
        std::string piece;
        piece.reserve(length + 1);
        piece.append(line, length);
        piece.push_back('\n');
        written = buffer->sputn(piece.data(), static_cast<std::streamsize>(piece.size())) ==
                  static_cast<std::streamsize>(piece.size());
    }
    if (!written || buffer->pubsync() == -1) {
        stream.setstate(std::ios::badbit);
    }
}

} // namespace zolt
