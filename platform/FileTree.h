// Whole-item copies and comparisons, standing in for NSFileManager copyItemAtPath:toPath:error:
// and contentsEqualAtPath:andPath:.
//
// copyItem copies a file, a symbolic link (as a link) or a folder with everything under it,
// keeping permission bits and modification times. It refuses when anything (a dangling link
// included) is at the destination, when the destination's parent is missing, when the source
// is missing or of another type (device, FIFO, socket), and when the destination lies inside
// the source folder. A copy that fails part-way removes what it made, so the destination is
// as it was. Calls return false with the reason in *error when given; nothing logs or throws.
#pragma once

#include <string>

namespace platform {

bool copyItem(const std::string &source, const std::string &destination,
              std::string *error = nullptr);

// True when both paths hold equal items: files with the same bytes, links with the same
// target text, folders with the same names whose entries are equal in turn. Links are not
// followed below the top (the top itself is compared as given, so a link at the top is
// compared by its target text). A missing item on either side gives false.
bool contentsEqual(const std::string &first, const std::string &second);

} // namespace platform
