// The desktop workspace, standing in for NSWorkspace openURL: and
// selectFile:inFileViewerRootedAtPath:. Opening runs `xdg-open` with the path; revealing asks
// the desktop's file manager over D-Bus (`dbus-send ... org.freedesktop.FileManager1.ShowItems`
// with the item's file URL). Both tools are child processes found on PATH, started without a
// shell, with their output discarded, and are waited for.
//
// The calls answer true when the tool ran and exited with status 0, false when it could not be
// started or reported a failure (a desktop without a file manager answers false, as a refusal
// of the workspace would). Nothing here logs or throws.
#pragma once

#include <string>

namespace platform {

// The "file://" URL of a path (made absolute against the working folder when relative),
// every byte outside the unreserved characters and '/' percent-escaped, so the URL holds no
// blank, quote, comma or non-ASCII byte.
std::string fileURLForPath(const std::string &path);

// Opens the file or folder with the desktop's default handler (`xdg-open <absolute path>`).
bool workspaceOpen(const std::string &path);

// Shows the item selected in the desktop's file viewer. The FileManager1 interface has no
// notion of a root folder, so rootFolder is not passed on.
bool workspaceSelectFile(const std::string &path, const std::string &rootFolder);

} // namespace platform
