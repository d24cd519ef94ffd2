// The write path: level filter, the inter-process lock around the whole line (the line goes
// out without it when it cannot be had), the periodic segment check, the pending header,
// message expansion and the line format; the time text and the thread id of a line.
#include "logging/LogTargetDefault.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "logging/ArgumentList.h"
#include "logging/zolt.h"
#include "platform/SystemCall.h"

namespace zolt {

namespace {

// The size of the expansion buffer: vsnprintf gets 4095, so 4094 characters are kept.
constexpr unsigned long kMessageBufferSize = 4096;
// The periodic segment check runs when the last line is this many seconds past the last
// successful check.
constexpr int64_t kSegmentCheckSeconds = 900;
// The project id of the log file's semaphore set, as at registration.
constexpr int kLockProjectId = 11;

// The process's writer lock: it serialises the locked writes of the process's threads. With
// the inter-process lock it keeps the set a thread waits on from being swapped under another
// (only the thread that holds this joins a vanished set again, and the others then wait on
// that set); without it (no set, a holder that keeps it) it is what keeps a target's fields
// and stream to one thread. Never destroyed, so a thread that logs while the process exits
// finds it intact. Held over fork, so that a child never inherits it taken by a thread it
// does not have, nor a write half done.
std::mutex& processWriters();

// How deep this thread is in writes holding the writer lock: a write nested in an overridden
// WriteStream takes it only once. And whether this thread took it to fork.
thread_local int writerDepth = 0;
thread_local bool heldForFork = false;

void holdWritersForFork() {
    if (writerDepth == 0) {
        processWriters().lock();
        heldForFork = true;
    }
}

void releaseWritersAfterFork() {
    if (heldForFork) {
        heldForFork = false;
        processWriters().unlock();
    }
}

std::mutex& processWriters() {
    static std::mutex* const writers = [] {
        auto* made = new std::mutex();
        pthread_atfork(holdWritersForFork, releaseWritersAfterFork, releaseWritersAfterFork);
        return made;
    }();
    return *writers;
}

// Holds the writer lock for the rest of a write, unless this thread holds it already.
class WriterTurn {
public:
    WriterTurn() {
        if (writerDepth++ == 0) {
            processWriters().lock();
        }
    }
    ~WriterTurn() {
        if (--writerDepth == 0) {
            processWriters().unlock();
        }
    }
    WriterTurn(WriterTurn const&) = delete;
    WriterTurn& operator=(WriterTurn const&) = delete;
};

// Holds the inter-process lock for the rest of a write; gives it back also when building
// the line fails part-way.
class HeldLock {
public:
    explicit HeldLock(BinaryLock* held) : held(held) {}
    ~HeldLock() {
        if (held) {
            held->release();
        }
    }
    HeldLock(HeldLock const&) = delete;
    HeldLock& operator=(HeldLock const&) = delete;

private:
    BinaryLock* held;
};

// A thread's id never changes, but a forked child runs its thread under a new one: the cache
// is tied to a generation that every fork moves on.
std::atomic<unsigned> forkGeneration{1};
std::once_flag forkHandlerInstalled;

void noteFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

struct ThreadIdCache {
    unsigned generation = 0;
    size_t length = 0;
    char text[16] = {};
};

// The calling thread's id in decimal, from the per-thread cache; the write path reads it in
// place, without the string getCurrentThreadID makes.
std::string_view cachedThreadIdText() {
    thread_local ThreadIdCache cache;
    unsigned const generation = forkGeneration.load(std::memory_order_relaxed);
    if (cache.generation != generation) {
        // Installed before the first id is cached, so every fork after it is counted.
        std::call_once(forkHandlerInstalled,
                       [] { pthread_atfork(nullptr, nullptr, noteFork); });
        // The system-wide id of the thread, as a signed 32-bit number.
        int32_t const id = static_cast<int32_t>(::syscall(SYS_gettid));
        int const length =
            std::snprintf(cache.text, sizeof cache.text, "%d", static_cast<int>(id));
        cache.length = length > 0 ? static_cast<size_t>(length) : 0;
        cache.generation = generation;
    }
    return std::string_view(cache.text, cache.length);
}

// Writes `value` in decimal at the end of `digits` (24 bytes); returns where the text starts.
template <typename Unsigned>
char const* unsignedText(Unsigned value, char (&digits)[24]) {
    char* start = digits + sizeof digits;
    do {
        *--start = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return start;
}

// The time text before the milliseconds, cached per thread for the current second, since
// "%x %X" changes only once a second. Fixed time stamps are always formatted afresh.
struct TimeTextCache {
    time_t second = -1;
    size_t length = 0;
    char text[256] = {};
};

size_t formatLocalTime(time_t seconds, char* out, size_t size) {
    struct tm local {};
    if (!localtime_r(&seconds, &local)) {
        out[0] = '\0';
        return 0;
    }
    size_t length = strftime(out, size, "%x %X", &local);
    if (length == 0) {
        out[0] = '\0';
    }
    return length;
}

// Keeps the line buffer of the outermost write of a thread; a write nested in it (from an
// overridden WriteStream) builds into a buffer of its own.
// Set when this thread's line buffer is destroyed. At exit the main thread's thread-local
// objects go before the exit handlers run, and a handler may still log: it then builds its
// line in a text of its own. A plain bool has no destructor, so it can still be read then.
thread_local bool lineBufferGone = false;

struct LineBuffer {
    std::string text;
    int depth = 0;
    ~LineBuffer() { lineBufferGone = true; }
};

LineBuffer& threadLineBuffer() {
    thread_local LineBuffer buffer;
    return buffer;
}

} // namespace

void LogTargetDefault::getTimeStr(uint64_t timestampMs, char* out) {
    if (!out) {
        return;
    }
    time_t seconds;
    unsigned milliseconds;
    if (timestampMs != 0) {
        seconds = static_cast<time_t>(timestampMs / 1000);
        milliseconds = static_cast<unsigned>(timestampMs % 1000);
    } else {
        timeval now{};
        gettimeofday(&now, nullptr);
        seconds = now.tv_sec;
        milliseconds = static_cast<unsigned>(now.tv_usec / 1000);
    }
    lastLogTime = seconds;

    // "%s:%.3d" of the time text, built by hand; the text keeps within 256 bytes with room
    // for the colon and the three digits.
    constexpr size_t kTimeRoom = 256 - 5;
    size_t length;
    if (timestampMs == 0) {
        thread_local TimeTextCache cache;
        if (cache.second != seconds) {
            cache.length = formatLocalTime(seconds, cache.text, kTimeRoom);
            cache.second = seconds;
        }
        length = cache.length;
        std::memcpy(out, cache.text, length);
    } else {
        length = formatLocalTime(seconds, out, kTimeRoom);
    }
    out[length] = ':';
    out[length + 1] = static_cast<char>('0' + milliseconds / 100);
    out[length + 2] = static_cast<char>('0' + milliseconds / 10 % 10);
    out[length + 3] = static_cast<char>('0' + milliseconds % 10);
    out[length + 4] = '\0';
}

std::string LogTargetDefault::getCurrentThreadID() {
    if (!threadIdSupported) {
        return std::string();
    }
    return std::string(cachedThreadIdText());
}

std::string LogTargetDefault::getLogLevelString(Log_Level levelValue) {
    return getLevelText(levelValue);
}

bool LogTargetDefault::writeLog(Log_Level levelValue, char const* sessionId, char const* domain,
                                char const* subDomain, char const* component,
                                char const* extra1, char const* extra2, char const* format,
                                va_list args, uint64_t timestampMs, bool useLock) {
    if (isNullArgumentList(args)) { // the format is the message itself; nothing to copy
        return writeLogArgs(levelValue, sessionId, domain, subDomain, component, extra1, extra2,
                            format, nullptr, timestampMs, useLock);
    }
    va_list copy;
    va_copy(copy, args);
    bool result = writeLogArgs(levelValue, sessionId, domain, subDomain, component, extra1,
                               extra2, format, &copy, timestampMs, useLock);
    va_end(copy);
    return result;
}

bool LogTargetDefault::writeLogArgs(Log_Level levelValue, char const* sessionId,
                                    char const* domain, char const* subDomain,
                                    char const* component, char const* extra1,
                                    char const* extra2, char const* format, va_list* args,
                                    uint64_t timestampMs, bool useLock) {
    if (!format) {
        return true;
    }
    if (static_cast<int>(levelValue) < static_cast<int>(getLogLevel())) {
        return true;
    }
    std::optional<WriterTurn> turn;
    BinaryLock* held = nullptr;
    if (useLock) {
        if (!lock) {
            return true;
        }
        turn.emplace();
        // Without the lock the line is still written; only the segment check needs it.
        if (takeFileLock()) {
            held = lock;
        }
    }
    HeldLock guard(held);
    // The host must never see an exception from a log call; a line that cannot be built
    // (out of memory) is dropped like any other line that cannot be written.
    try {
        if (held &&
            static_cast<int64_t>(lastLogTime) - static_cast<int64_t>(lastSegmentCheck) >=
                kSegmentCheckSeconds) {
            if (SegmentLogFile(true)) {
                lastSegmentCheck = lastLogTime;
            }
        }
        if (headerPending) {
            logHeader(INFO, sessionId, domain, subDomain, component, nullptr, false);
        }

        char expanded[kMessageBufferSize];
        char const* message = format;
        if (args) {
            expanded[0] = '\0';
            getLogMessage(expanded, kMessageBufferSize, format, *args);
            expanded[kMessageBufferSize - 1] = '\0';
            message = expanded;
        }

        // The thread's reused buffer, unless a line is being built in it already (a nested
        // call) or it is gone.
        LineBuffer* const buffer = lineBufferGone ? nullptr : &threadLineBuffer();
        std::string nested;
        std::string& line = buffer && buffer->depth == 0 ? buffer->text : nested;
        struct DepthGuard {
            int* depth;
            ~DepthGuard() {
                if (depth) {
                    --*depth;
                }
            }
        } depthGuard{buffer ? &++buffer->depth : nullptr};
        line.clear();
        formatLog(timestampMs, levelValue, sessionId, domain, subDomain, component, extra1,
                  extra2, message, line);
        // A line that failed (disk full, a file-size limit) left the stream failed; the next
        // is tried afresh, so one failure loses that line, not the rest of the log.
        if (stream.is_open() && !stream.good()) {
            stream.clear();
        }
        WriteStream(line.c_str());
        if (buffer && &line == &buffer->text && line.capacity() > 65536) {
            std::string().swap(line); // a huge literal message's buffer is not kept
        }
    } catch (...) {
        // Dropped; the guard gives the lock back.
    }
    return true;
}

void LogTargetDefault::joinFileLock() {
    if (!lock->create(logFilePath, kLockProjectId)) {
        std::string const reason = platform::errorText(errno);
        std::fprintf(stderr,
                     "\n Error Create Log Lock for %s. errno = %s. Writing without the lock.",
                     logFilePath.c_str(), reason.c_str());
    }
}

bool LogTargetDefault::takeFileLock() {
    // A lock without a set fails its wait without touching errno: cleared first, so a stale
    // EINVAL from elsewhere cannot pass for a vanished set.
    errno = 0;
    if (lock->wait()) {
        return true;
    }
    int error = errno;
    if (error == EIDRM || error == EINVAL) {
        // Removed under us (by a process that left it without the count guard): join the
        // file's current set, made afresh when needed, rather than go on without one.
        lock->finalize();
        joinFileLock();
        errno = 0;
        if (lock->wait()) {
            return true;
        }
        error = errno;
    }
    if (error == ETIMEDOUT) {
        std::fprintf(stderr,
                     "\n Error Log Lock for %s held for more than %ld ms. Writing without the "
                     "lock until it is free.",
                     logFilePath.c_str(), BinaryLock::waitLimit());
    }
    return false;
}

void LogTargetDefault::formatLog(uint64_t timestampMs, Log_Level levelValue,
                                 char const* sessionId, char const* domain,
                                 char const* subDomain, char const* component,
                                 char const* extra1, char const* extra2, char const* message,
                                 std::string& line) {
    if (!message) {
        message = "";
    }
    char timeText[256];
    getTimeStr(timestampMs, timeText);

    bool tokenFound = false;
    std::string masked;
    std::string_view const text = maskedMessage(message, masked, tokenFound);
    Log_Level const shownLevel = tokenFound ? WARN : levelValue;

    std::string_view const threadId =
        threadIdSupported ? cachedThreadIdText() : std::string_view();
    char euidDigits[24];
    char const* const euidStart =
        unsignedText(static_cast<unsigned long>(geteuid()), euidDigits);

    // The eleven fields and their separators, measured once and copied into the line with
    // a single growth of it.
    auto orEmpty = [](char const* field) {
        return field ? std::string_view(field) : std::string_view();
    };
    std::string_view const sep(separator);
    std::string_view const pieces[] = {
        timeText, sep, "[", getLevelText(shownLevel), "]", sep,
        orEmpty(sessionId), sep,
        orEmpty(domain), sep,
        orEmpty(subDomain), sep,
        orEmpty(component), sep,
        orEmpty(extra1), sep,
        orEmpty(extra2), sep,
        threadId, sep,
        std::string_view(euidStart,
                         static_cast<size_t>(euidDigits + sizeof euidDigits - euidStart)),
        sep,
        text,
    };
    size_t total = 0;
    for (std::string_view const& piece : pieces) {
        total += piece.size();
    }
    size_t const at = line.size();
    line.resize(at + total);
    char* out = &line[at];
    for (std::string_view const& piece : pieces) {
        if (!piece.empty()) { // an empty field may have no storage at all
            std::memcpy(out, piece.data(), piece.size());
            out += piece.size();
        }
    }
}

} // namespace zolt
