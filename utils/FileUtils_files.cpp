// File and folder operations of ZOLTUtils::FileUtils: existence, empty folders, free names,
// folder creation with the ancestor's owner, deletion and permission bits.
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/PathStandardizer.h"
#include "utils/FileUtils.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {
namespace {
constexpr char kComponent[] = "FileUtils";
} // namespace

bool FileUtils::PathExists(std::string const& path, void*) {
    return platform::fileExists(path);
}

bool FileUtils::PathExists(std::string const& path, bool& isFolder, void*) {
    bool directory = false;
    const bool exists = platform::fileExists(path, &directory);
    isFolder = exists && directory;
    return exists;
}

bool FileUtils::isDirectoryEmpty(std::string const& path) {
    if (path.empty())
        return false;
    std::vector<std::string> names;
    if (!platform::contentsOfDirectory(path, names))
        return false;
    // The Finder's ".DS_Store" alone does not make a folder non-empty.
    return names.empty() || (names.size() == 1 && names[0] == ".DS_Store");
}

std::string FileUtils::GetUniquifiedFileInDirectory(std::string const& folder,
                                                    std::string const& fileName) {
    std::string candidate = folder;
    AppendPath(candidate, fileName);
    const size_t dot = fileName.rfind('.');
    const std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot);
    for (int n = 1; n != INT_MAX && PathExists(candidate); ++n) {
        candidate = folder;
        AppendPath(candidate, stem + "(" + std::to_string(n) + ")" + extension);
    }
    return candidate;
}

bool FileUtils::CreateDirectoryAtPath(std::string const& path, bool shouldSetPermission,
                                      void* logger) {
    return CreateDirectoryAtPathEx(path, logger, shouldSetPermission);
}

bool FileUtils::CreateDirectoryAtPathEx(std::string const& path, void* logger,
                                        bool shouldSetPermission) {
    platform::FolderAttributes attributes;
    if (shouldSetPermission) {
        const std::string parent = GetExistentParentDirectory(path);
        LogUtilityMessage(logger, 30, kComponent,
                          " shouldSetPermission is true, parent folder found  =  %s ",
                          parent.c_str());
        platform::ItemAttributes parentAttributes;
        if (platform::itemAttributes(parent, parentAttributes) &&
            parentAttributes.type != platform::ItemType::SymbolicLink) {
            LogUtilityMessage(logger, 30, kComponent,
                              "shouldSetPermission is true,owner =%d,group =%d",
                              static_cast<int>(parentAttributes.owner),
                              static_cast<int>(parentAttributes.group));
            attributes.owner = parentAttributes.owner;
            attributes.group = parentAttributes.group;
        }
        attributes.permissions = 0775;
    }
    if (!platform::createDirectory(path, true, shouldSetPermission ? &attributes : nullptr)) {
        LogUtilityMessage(logger, 50, kComponent, "Failed to create directory at path ex %s ",
                          path.c_str());
        return false;
    }
    return true;
}

std::string FileUtils::GetExistentParentDirectory(std::string path) {
    // Texts too long to exist are climbed over in one pass rather than one copy each; a text
    // with a NUL is what its C string before the NUL names, so it takes the plain climb.
    if (path.find('\0') == std::string::npos)
        platform::dropTooLongAncestors(path);
    while (!path.empty() && !PathExists(path)) {
        std::string parent = path;
        GetParentDirectory(parent);
        if (parent == path)
            break;
        path = parent;
    }
    return path;
}

bool FileUtils::DeleteFileAtPath(std::string const& path, bool, void*) {
    platform::ItemAttributes attributes;
    if (!platform::itemAttributes(path, attributes)) {
        // Only a path that names nothing is done with; one that cannot be examined (no
        // access, a loop of links) may still hold the item, so that is no success.
        return errno == ENOENT || errno == ENOTDIR;
    }
    return std::remove(path.c_str()) == 0;
}

bool FileUtils::GetPermissionsOfFileAtPath(std::string const& path, std::string& permissions) {
    if (path.empty())
        return false;
    platform::ItemAttributes attributes;
    if (!platform::itemAttributes(path, attributes))
        return false;
    permissions = std::to_string(static_cast<long>(attributes.permissions));
    return true;
}

bool FileUtils::FlushFileBuffers(std::string const&) {
    return true;
}

} // namespace ZOLTUtils
