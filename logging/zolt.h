// The free functions of the logging framework: time texts, message expansion, the user's log
// folders, path texts and the file copy used when a segment is cut. The log targets need
// only these and a handful of utility operations (folder look-up, link rule, delete and the
// operating-system version).
//
// Error contract: every bool function returns true for success and leaves its output
// parameter unchanged when it returns false, unless its comment says otherwise. Path texts
// are UTF-8; the path-text operations fail only for a text that is not valid UTF-8. Nothing
// here logs or throws. getUserFolder and getTempPath switch the effective user id of the
// whole process for the moment of a folder look-up.
#pragma once

#include <sys/time.h>

#include <cstdarg>
#include <string>

namespace zolt {

// ---- Time and text ----

// Fills `now` with gettimeofday.
void getCurrentTime(timeval& now);
// The local date ("%Y-%m-%d") of now + days * 86400 seconds.
bool getOffSetDate(std::string& out, int days);
// The current local date and time as "%Y-%m-%d %H-%M-%S".
bool getDatetime(std::string& out);
// For tests: the second getDatetime and getOffSetDate take for now (the names of segments
// and their keep dates); 0 hands them back to the system clock.
void setClockForTesting(time_t now);
// With non-null `args`: vsnprintf(buffer, size - 1, format, args), so at most size - 2
// characters and the terminating zero; returns vsnprintf's result. With null `args`
// (the format is the message itself) or a buffer that cannot hold anything: writes nothing
// and returns 0.
int getLogMessage(char* buffer, unsigned long size, char const* format, va_list args);
// The decimal text of `value`.
std::string getStringFromInt(int value);

// ---- User folders ----

// The logged-in user's home, looked up while the effective user id is the console user's.
// False only when switching to the console user is refused.
bool getUserFolder(std::string& out);
// The logged-in user's home without switching users; always true.
bool getUserFolderPath(std::string& out);
// getUserFolder + "/Library/Logs", creating "Library" and "Library/Logs" with mode 0700 when
// they are missing.
bool getTempPath(std::string& out);
// The console user's home (falling back to the logged-in user's) + "/Library/Logs", with the
// same folder creation as getTempPath.
bool getMarkerLogsPath(std::string& out);

// ---- Path texts ----

// Appends `component` with one separator between; doubled and trailing separators of the
// result are dropped.
bool appendPath(std::string& path, std::string const& component);
bool removeLastPathComponent(std::string& path);
// Replaces the extension of the last component: "a/b.log" + "trace" -> "a/b.trace".
bool changeFileExtension(std::string& path, std::string const& extension);
// Appends "." + `extension` to the last component; an empty extension appends the dot alone.
// False when the path has no last component to extend ("" or "/") or the extension holds
// a separator.
bool addFileExtension(std::string& path, std::string const& extension);
// Removes the last dot of the last component and what follows (a leading dot of a name
// such as ".profile" does not start an extension).
bool removeFileExtension(std::string& path);
// The text after the last dot anywhere in `path`, folder names included; empty when the dot
// is the last character. False for an empty path or a path without a dot.
bool getFileExtension(std::string const& path, std::string& extension);
// POSIX basename of a copy of `path` ("." for an empty path); `name` is cleared first.
bool getFilePathBaseName(std::string const& path, std::string& name);
// True when `text` equals its own last path component (a plain name).
bool isFileName(std::string const& text);

// ---- Files and folders ----

// Creates the folder and its missing parents with default permissions; true also when it
// already exists as a folder.
bool createDirectoryPath(std::string const& path);
// True when something that is not a folder exists at `path` (a final link is followed).
bool fileExistsAtPath(std::string& path);
// True when a folder exists at `path` (a final link is followed). The name is spelled so.
bool folderExitsAtPath(std::string const& path);
// rename(2).
bool renamePathToPath(std::string const& from, std::string const& to);
// The size of the item itself (a final link is not followed).
bool getFileSize(std::string const& path, long long& size);
// Copies the bytes of `source` into `destination`, created or emptied. Unless `allowLinks`,
// the link rule with the hard-link test applies to `destination` first: a symbolic link is
// removed (never its target) and replaced by a plain file, a linked parent folder or a
// hard-linked file is refused, and nothing is written through a link. False when a file
// cannot be opened or the copy fails part-way.
bool copyContentOfFileToFile(std::string const& source, std::string& destination,
                             bool allowLinks);
// "dir/Install.log" -> "dir/Install YYYY-MM-DD HH-MM-SS.log" (the current local time); a name
// without an extension gets the time stamp and no dot. Always true.
bool appendTimeStampToFile(std::string& path);

// ---- Operating system ----

// The running system's version, each number cut to int; 0 for numbers that cannot be read.
// Always true.
bool utilGetCurrentOSVersion(int& major, int& minor, int& patch);

} // namespace zolt
