// Atomic file writes, standing in for NSData writeToFile:atomically:YES. The bytes go to a
// new temporary file in the destination's own folder, are flushed to the disk, and the
// temporary file is then renamed over the destination, so a reader sees either the old file
// or the whole new one, never a part. The rename replaces whatever entry is at the path (a
// symbolic link there is replaced, not followed); callers that must refuse links run the
// link rule first.
//
// Every call returns false on failure with the C library's text in *error when given; the
// temporary file is removed then and the destination is left as it was. Nothing here logs
// or throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/AnchoredPath.h"

namespace platform {

// How the mode given to writeFileAtomically becomes the permissions of the new file.
enum class FileModeRule {
    // The mode narrowed by the process's umask, as for a file made with open(2).
    NarrowedByUmask,
    // Exactly the mode given, whatever the umask.
    Exact,
};

// The mode of a file made by NSData's atomic write: 0666 narrowed by the umask.
constexpr mode_t kDefaultFileMode = 0666;

// Writes size bytes of data to path atomically. The new file gets mode by rule; it belongs
// to the effective user. A folder at the path, a missing parent folder or a parent that
// cannot be written fails.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size, mode_t mode,
                         FileModeRule rule, std::string* error = nullptr);

// The same into the anchor's folder under its name: the temporary file is made and renamed
// relative to the folder's descriptor, so a folder swapped on the path meanwhile is never
// written.
bool writeFileAtomically(const AnchoredPath& anchor, const void* data, std::size_t size,
                         mode_t mode, FileModeRule rule, std::string* error = nullptr);

// Makes a new, empty file in the anchor's folder under a hidden name of its own derived from
// anchor.name (".<name>.XXXXXXXX"), exclusively and never through a link, with mode narrowed
// by the umask. For a caller that fills the file itself and then renames it into place
// (renameat in the same folder). Returns the descriptor and sets temporaryName, or -1.
int createTemporaryFile(const AnchoredPath& anchor, mode_t mode, std::string& temporaryName);

inline bool writeFileAtomically(const AnchoredPath& anchor, const std::string& bytes, mode_t mode,
                                FileModeRule rule, std::string* error = nullptr) {
    return writeFileAtomically(anchor, bytes.data(), bytes.size(), mode, rule, error);
}

inline bool writeFileAtomically(const std::string& path, const std::string& bytes, mode_t mode,
                                FileModeRule rule, std::string* error = nullptr) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), mode, rule, error);
}

} // namespace platform
