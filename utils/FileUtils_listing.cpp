// Folder listings and the delete-by-extension built on them.
#include "platform/DirectoryEnumerator.h"
#include "platform/FileSystem.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

namespace {

const char kComponent[] = "FileUtils";

std::string FullPath(std::string const &folder, std::string const &relativePath) {
    std::string full = folder;
    FileUtils::AppendPath(full, relativePath);
    return full;
}

// fileExistsAtPath:isDirectory:, which follows links: a link to a folder counts as a folder.
bool IsFolder(std::string const &path) {
    bool isDirectory = false;
    return platform::fileExists(path, &isDirectory) && isDirectory;
}

bool EndsWith(std::string const &text, std::string const &suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The walk of the file listings: not recursive, folders are neither listed nor entered;
// recursive, every entry is offered. An offered entry whose relative path passes the test is
// appended as its full path.
template <typename Accept>
void CollectFiles(std::string const &folder, bool recursive, std::vector<std::string> &list,
                  Accept accept) {
    platform::DirectoryEnumerator enumerator(folder);
    std::string relative;
    while (enumerator.next(relative)) {
        std::string full = FullPath(folder, relative);
        if (!recursive && IsFolder(full)) {
            enumerator.skipDescendants();
            continue;
        }
        if (accept(relative)) {
            list.push_back(full);
        }
    }
}

} // namespace

bool FileUtils::GetFilePathsAtPath(std::string const &folder, std::vector<std::string> &list,
                                   bool recursive, void * /*logger*/) {
    CollectFiles(folder, recursive, list, [](std::string const &) { return true; });
    return true;
}

bool FileUtils::GetDirectoryPathsAtPath(std::string const &folder, std::vector<std::string> &list,
                                        void * /*logger*/) {
    platform::DirectoryEnumerator enumerator(folder);
    std::string relative;
    while (enumerator.next(relative)) {
        std::string full = FullPath(folder, relative);
        if (IsFolder(full)) {
            enumerator.skipDescendants();
            list.push_back(full);
        }
    }
    return true;
}

bool FileUtils::GetFilePathsWithExtensionAtPath(std::string const &folder,
                                                std::string const &extension,
                                                std::vector<std::string> &list, bool recursive,
                                                void * /*logger*/) {
    std::string suffix = extension;
    if (suffix.empty() || suffix[0] != '.') {
        suffix.insert(suffix.begin(), '.');
    }
    // The relative path is tested, so a file named exactly ".log" inside a sub-folder matches
    // ("sub/.log" is longer than the suffix) while one at the top does not.
    CollectFiles(folder, recursive, list, [&suffix](std::string const &relative) {
        return relative.size() > suffix.size() && EndsWith(relative, suffix);
    });
    return true;
}

void FileUtils::DeleteFilesWithExtension(std::string folder, std::string extension,
                                         std::string exclusionText, void *logger) {
    std::vector<std::string> list;
    GetFilePathsWithExtensionAtPath(folder, extension, list, true, nullptr);
    for (std::string const &path : list) {
        // A plain substring search: an empty path, or a prefix of a named path, is excluded.
        if (exclusionText.find(path) != std::string::npos) {
            LogUtilityMessage(logger, 30, kComponent, "Excluding File from delete : %s",
                              path.c_str());
            continue;
        }
        if (DeleteFileAtPath(path)) {
            LogUtilityMessage(logger, 30, kComponent, "Deleted File : %s", path.c_str());
        } else {
            LogUtilityMessage(logger, 30, kComponent, "Failed to delete File : %s", path.c_str());
        }
    }
}

} // namespace ZOLTUtils
