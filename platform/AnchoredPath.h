// A path's parent folder held open as a descriptor, reached without following any symbolic
// link on the way, so that a write checked against that folder cannot be raced into another
// one: a folder swapped for a link after the walk is never entered, since every later step
// (lstat, open, create, rename, unlink) acts relative to the descriptor with the last
// component's name.
//
// Calls return false on failure with errno set (and leave their out arguments as they were
// unless said otherwise). Nothing here logs or throws.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace platform {

// One open descriptor, closed when the owner goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

struct AnchoredPath {
    // The folder that holds the last component, opened with O_PATH (so the walk needs only the
    // search right on each folder): a base for the *at calls, not for reading or syncing.
    UniqueFd folder;
    std::string name; // the last component, never empty, "." or ".."
};

enum class AnchorResult {
    Anchored,     // folder and name are set
    LinkedParent, // a folder on the way is a symbolic link (link test result 2); errno ELOOP
    Failed,       // the path names no file in a folder (empty, "/", ends in "/", "." or
                  // ".."), or a folder on the way cannot be opened; errno tells why
};

// Opens the folder that holds path's last component one component at a time with
// openat(O_NOFOLLOW | O_DIRECTORY), from "/" for an absolute path and from the working
// folder for a relative one. Where path lies below stopFolder (the mapped "/var", a link on a
// Mac), stopFolder itself is opened as it stands and only what lies below it is walked, so
// nothing at or above it counts. An empty stopFolder walks the whole path.
AnchorResult anchorPath(const std::string& path, const std::string& stopFolder,
                        AnchoredPath& anchor);

// lstat of the named entry in the folder (never followed).
bool statEntry(const AnchoredPath& anchor, struct stat& info);

// Opens the named file in the folder, never through a link at the name (O_NOFOLLOW is
// added), and checks that what was opened is a regular file, with exactly one link when
// singleLink is asked, and that it is still the entry the name gives (the name's lstat has the
// opened file's device and inode, and a single link when asked, looked at once any rename
// under way in the folder has ended). O_TRUNC empties the file only once it has passed these
// checks. The open itself never blocks (a FIFO without a reader is refused, not waited on);
// the descriptor returned is non-blocking only when flags ask for it. Any other outcome
// closes it and fails (errno ELOOP for a link, EMLINK for extra links, ESTALE for a name that
// moved on, EINVAL for no regular file). *created, when given, tells whether this open made
// the file. Returns the descriptor, or -1.
int openVerified(const AnchoredPath& anchor, int flags, mode_t mode, bool singleLink,
                 bool* created = nullptr);

} // namespace platform
