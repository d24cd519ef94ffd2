/*
 * Walks a folder tree with a stack of levels, each holding one folder's sorted names and the index
 * of the next to hand out. The constructor loads the top level, and next() returns one entry at a
 * time. Entering a folder is put off until the following next(), which leaves the caller room to
 * call skipDescendants() in between.
 */
#include "platform/DirectoryEnumerator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace platform {

DirectoryEnumerator::DirectoryEnumerator(const std::string &folder) : root_(folder) {
    struct stat status;
    // Only a real folder (or a link to one, as the top) is walked.
    if (!folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        enter(std::string());
    }
}

void DirectoryEnumerator::enter(const std::string &relativeFolder) {
    std::string full = relativeFolder.empty() ? root_ : root_ + "/" + relativeFolder;
    DIR *dir = ::opendir(full.c_str());
    if (!dir) {
        return;
    }
    // The names are read in full and the folder is closed before the walk goes on, so no
    // descriptor stays open between calls.
    Level level;
    level.prefix = relativeFolder.empty() ? std::string() : relativeFolder + "/";
    while (struct dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
            continue;
        }
        level.names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(level.names.begin(), level.names.end());
    levels_.push_back(std::move(level));
}

bool DirectoryEnumerator::next(std::string &relativePath) {
    // Must run before the loop, so that the new level is on top and its content comes before the
    // remaining siblings.
    if (lastIsFolder_) {
        lastIsFolder_ = false;
        enter(last_);
    }
    while (!levels_.empty()) {
        Level &level = levels_.back();
        if (level.index >= level.names.size()) {
            levels_.pop_back();
            continue;
        }
        last_ = level.prefix + level.names[level.index++];
        struct stat status;
        std::string full = root_ + "/" + last_;
        // lstat: a link to a folder is an entry, never a folder to walk into.
        lastIsFolder_ = ::lstat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        relativePath = last_;
        return true;
    }
    return false;
}

void DirectoryEnumerator::skipDescendants() {
    lastIsFolder_ = false;
}

} // namespace platform
