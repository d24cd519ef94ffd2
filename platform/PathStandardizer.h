// Path texts as the platform's string methods treat them, standing in for NSString
// stringByStandardizingPath, stringByExpandingTildeInPath and
// stringByDeletingLastPathComponent. Pure text work apart from the home look-ups of a tilde.
#pragma once

#include <string>

namespace platform {

// A leading "~" or "~name" becomes that home (left as it is when the home is unknown).
std::string expandTilde(const std::string& path);

// Tilde expanded; empty components ("//") and "." components removed; in an absolute path a
// ".." removes the component before it (at the top it stays "/"), while a relative path keeps
// its ".." components; a trailing separator is dropped ("/" stays "/"). The text is not
// checked against the file system, so symbolic links are not resolved.
std::string standardizePath(const std::string& path);

// The path without its last component: "/a/b/" -> "/a", "/a" -> "/", "/" -> "/", "a" -> "".
std::string deletingLastPathComponent(const std::string& path);

// The last component: "/a/b/" -> "b", "/" -> "/", "" -> "".
std::string lastPathComponent(const std::string& path);

// A text of PATH_MAX bytes or more names nothing (the kernel refuses it as too long), and nor
// does any ancestor of that length. This drops those ancestors in one pass, a component at a
// time as deletingLastPathComponent and dirname do (trailing separators, the last component
// and the separators before it), until the text is shorter or only its first component is
// left, which is kept for the caller's own last step. Shorter texts are left as they are.
void dropTooLongAncestors(std::string& path);

} // namespace platform
