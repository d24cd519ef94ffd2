// ZOLTUtils::FileUtils: the file and folder operations of the platform utilities, as one
// static class: folder locations, path strings, volumes, file and folder operations, the
// link rule and protected folders, listing and file content, bundle and library versions,
// disk images, desktop and file attributes, copy and move, folder tokens.
//
// Error contract: most operations return bool (true for success) and deliver results through
// reference parameters, which they leave untouched on failure unless a comment says
// otherwise. Many take a `void* logger`: a zolt::AbstractLogger that may be null; messages
// go out by the rule of utils/ZOLTUtils.h with the component "FileUtils".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZOLTUtils {

class FileUtils {
public:
    // ---- Folder locations ----

    // ---- Path strings ----

    // ---- Volumes ----

    // ---- File and folder operations ----

    // ---- Link rule and protected folders ----

    // ---- Listing and file content ----

    // ---- Bundle and library versions ----

    // ---- Disk images and translocation ----

    // ---- Desktop and file attributes ----

    // ---- Copy, rename and move ----

    // ---- Folder tokens ----
};

} // namespace ZOLTUtils
