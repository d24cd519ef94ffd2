// The file log target: writes the lines of every channel filed under its identifier into one
// log file, which it shares with other processes through an inter-process lock tied to the
// file (zolt::BinaryLock, project id 11), cuts into dated segments when it grows too large,
// and precedes with a header block after each cut. Every open of the log file follows the
// link rule with the hard-link test: a symbolic link at the path is replaced by a plain file,
// a hard-linked file or a linked parent folder is refused, and nothing is written through a
// link. A new log file gets mode 0666 whatever the umask.
//
// Error contract: bool operations return true for success; writeLog returns true in every
// case and drops a line it cannot write without a report; a line that fails to reach the
// file (disk full, a file-size limit) is the only one lost, the next is tried afresh. Three
// failures are reported on standard error: a failed permission change on a new log file, a
// semaphore set that cannot be made for the file, and a lock held past the wait limit
// (zolt::BinaryLock), the last two once when they happen and not for every line, which is
// then written without the lock. This target never calls the utilities' log function (it is
// the end of the log path) and throws nothing.
//
// Threads: a target serves one process; callers do not register, unregister, re-point or
// destroy it while another thread writes through it. Writes with useLock true are serialised
// across threads and processes by the lock, and among the threads of the process also when
// the lock cannot be had; a caller writing with useLock false must keep every other writer of
// the target away meanwhile.
#pragma once

#include <ctime>
#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "logging/BinaryLock.h"
#include "logging/LogTargetBase.h"
#include "logging/Log_Level.h"
#include "logging/stLogHeader.h"

namespace zolt {

class LogTargetDefault : public LogTargetBase {
public:
    explicit LogTargetDefault(char const* identifier);
    ~LogTargetDefault() override;

    // ---- Construction, registration and the stream ----
    // Opens logFilePath for appending under the link rule; a file made here gets mode 0666.
    bool SetStreamHandle(std::fstream& stream) override;
    // logFilePath := the logged-in user's Library/Logs folder + name; fileName is unchanged.
    bool SetStreamPath(char const* name);
    // Opens the file (default path when none was chosen), makes the lock on first
    // registration and runs one segment check inside it. False for an invalid target or a
    // file that cannot be opened.
    bool onRegisterTarget() override;
    // Closes the stream and finalizes and frees the lock. Always true.
    bool onUnregisterTarget() override;
    // Slot 7. Writes the line and one newline to the stream, then flushes; takes no lock.
    virtual void WriteStream(char const* line);
    // The time text of a line: strftime "%x %X" of the local time, ":" and the milliseconds
    // as at least three digits. timestampMs 0 means now. `out` holds at least 256 bytes.
    // Records the second in lastLogTime.
    void getTimeStr(uint64_t timestampMs, char* out);
    // The calling thread's id in decimal; empty when thread ids are not supported.
    std::string getCurrentThreadID();

    // ---- Write path ----
    // Level filter, lock around the whole line (without it when it cannot be had, and then
    // no segment check), the 900-second segment check, the pending header, expansion into
    // 4096 bytes (4094 characters kept), the line, WriteStream.
    bool writeLog(Log_Level level, char const* sessionId, char const* domain,
                  char const* subDomain, char const* component, char const* extra1,
                  char const* extra2, char const* format, va_list args, uint64_t timestampMs,
                  bool useLock) override;
    // The same write path; a null `args` writes `format` literally, of any length. Declared
    // after WriteStream, so it takes the slot after the listed ones (8).
    virtual bool writeLogArgs(Log_Level level, char const* sessionId, char const* domain,
                              char const* subDomain, char const* component,
                              char const* extra1, char const* extra2, char const* format,
                              va_list* args, uint64_t timestampMs, bool useLock);
    // Appends one line (eleven fields joined by separator, no newline) to `line`. `message`
    // is the expanded message and must not be null.
    void formatLog(uint64_t timestampMs, Log_Level level, char const* sessionId,
                   char const* domain, char const* subDomain, char const* component,
                   char const* extra1, char const* extra2, char const* message,
                   std::string& line);
    std::string getLogLevelString(Log_Level level);

    // ---- Masking ----
    // The message field of a line for `message`: the token notice when the message looks as if
    // it holds an access token ("eyJ", then ".eyJ" after it; tokenFound := true, the line is
    // shown at WARN), else the message with the listed elements masked. `storage` receives the
    // masked copy when one is needed: the result views `message`, `storage` or the notice.
    std::string_view maskedMessage(std::string_view message, std::string& storage,
                                   bool& tokenFound);
    // Appends the nine element names whose content is masked (a second call lists them twice).
    void initializeXMLTagNameList();
    // Masks `text`, a copy of `message`: the content of every listed element, tags in any
    // letter case, becomes "****". Positions come from `text` itself, so a text that is not
    // an exact copy (or a null message) is masked by its own content.
    void hideDataOfXMLTag(char const* message, std::string& text);
    // text := first openPos + openLen characters, "****", then text from closePos on.
    void hideDataOfXMLTagHelper(std::string& text, int const& openPos, int const& closePos,
                                int const& openLen);

    // ---- Header block (logrest) ----
    // Fills `header` with the default block: 78 asterisks, "Bit: ", "OS Locale: ", "OS Name: ",
    // "OS Version: ", "QXD Version: " (only when the suite's bundle is installed and gives a
    // version), 78 asterisks. Called once, by the constructor.
    void initializeHeader();
    // Slot 6. Clears headerPending, then writes the default block (null `header`), the given
    // block alone (merge false) or the default block after merging the given one into it for
    // good (merge true). Each line is an ordinary log line, written literally through
    // writeLogArgs with a null argument list and the given lock flag.
    void logHeader(Log_Level level, char const* sessionId, char const* domain,
                   char const* subDomain, char const* component, stLogHeader* header,
                   bool useLock) override;

protected:
    stLogHeader header;         // the default block
    bool headerPending = false; // set by a segment; writeLog writes the block before its line

public:
    // ---- Segments and clean-up (logrest) ----
    // A segment of ".../Install.log" is ".../Install YYYY-MM-DD HH-MM-SS.log" (local time), so
    // the byte order of the names of one log is their age order.
    //
    // Called with the lock held. When the live file has reached its threshold: copies it into
    // a dated segment beside it, empties it in place, re-opens the stream, marks the header
    // pending and, unless "vru.trace" in the log folder holds exactly "keeplogs", deletes old
    // segments (removeLogFilesExceptLastN(4)). The segment appears whole or not at all; an
    // earlier segment of the same second is kept at its head, never overwritten. False when
    // the size cannot be read or when the stream cannot be re-opened. The argument is not used.
    bool SegmentLogFile(bool unused);
    // Empties the live file in place under the link rule and leaves the stream closed.
    bool cleanFile();
    // Deletes the segments of this log whose date is not one of the last n days, then all but
    // the n newest of the rest. Nothing for n <= 0. Always 0.
    int removeLogFilesExceptLastN(int n);
    // Deletes the segments whose date is not one of the last n days. Always 0.
    int removeLogFilesBeforeNDays(int n);
    // Renames the live file to its segment name (stream untouched); false when that name is
    // taken or the rename fails.
    bool renameLogFile();
    std::string& getRenamedFilePath();

    // The rules the segment logic is made of.
    // Bytes at which the live file is cut: 50 MiB at TRACE, 20 MiB at DEBUG, else 15 MiB.
    static long long segmentSizeThreshold(int level);
    // True, with `date` := its "YYYY-MM-DD", when `name` is a segment name of the log with
    // this stem name and extension: stem " " YYYY-MM-DD " " HH-MM-SS, then "." extension
    // when there is one.
    static bool parseSegmentName(std::string const& name, std::string const& stemName,
                                 std::string const& extension, std::string& date);
    // The local dates of today and the n - 1 days before it (steps of 86400 seconds).
    static std::vector<std::string> keepDates(int n);
    // True when `folder`/vru.trace begins with "keeplogs" and nothing (or a zero byte) after.
    static bool markerKeepsLogs(std::string const& folder);

protected:
    std::string renamedFilePath; // where renameLogFile last moved the live file
    time_t lastSegmentCheck = 0; // set at registration, moved up by a successful periodic check

private:
    // Makes the lock use the file's semaphore set; reports once on standard error when no set
    // can be had, and the target then writes without the lock.
    void joinFileLock();
    // Takes the lock for one guarded section, joining the file's set again when it was
    // removed. False when it cannot be had (no set, the wait limit ran out): the caller goes on
    // without it; a wait that ran out is reported once on standard error.
    bool takeFileLock();

protected:
    // ---- Own fields (logcore) ----
    BinaryLock* lock = nullptr;
    bool threadIdSupported = true;
    time_t lastLogTime = 0;
    std::vector<std::string> xmlTagNames;
};

} // namespace zolt
