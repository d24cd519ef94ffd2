/*
 * Turns a folder kind and a domain into a path, using one table per domain and an empty string to
 * mark a kind that the domain lacks. Both public look-ups go through folderIn, which passes local
 * paths to systemPath and puts user paths below homeDirectory(). standardFolder handles one domain
 * and can create the folder, while standardFolders goes through the domains of a mask and only
 * builds paths.
 */
#include "platform/StandardFolders.h"

#include <cerrno>

#include "platform/FileSystem.h"
#include "platform/MachineRoot.h"
#include "platform/SystemCall.h"
#include "platform/Users.h"

namespace platform {
namespace {

// The Mac path of a local-domain folder; empty when the local domain has no such folder.
std::string localFolder(StandardDirectory directory) {
    switch (directory) {
    case StandardDirectory::Applications: return "/Applications";
    case StandardDirectory::Library: return "/Library";
    case StandardDirectory::ApplicationSupport: return "/Library/Application Support";
    case StandardDirectory::Users: return "/Users";
    default: return std::string();
    }
}

// The folder below the home of a user-domain folder; empty when the user domain has none.
std::string userFolder(StandardDirectory directory) {
    switch (directory) {
    case StandardDirectory::Library: return "/Library";
    case StandardDirectory::ApplicationSupport: return "/Library/Application Support";
    case StandardDirectory::Documents: return "/Documents";
    case StandardDirectory::Desktop: return "/Desktop";
    case StandardDirectory::Downloads: return "/Downloads";
    default: return std::string();
    }
}

// The domain is compared for equality, so it must be a single bit: a combined mask such as 3
// matches neither branch and gives an empty string.
std::string folderIn(StandardDirectory directory, unsigned domain) {
    if (domain == LocalDomainMask) {
        const std::string mac = localFolder(directory);
        return mac.empty() ? mac : systemPath(mac);
    }
    if (domain == UserDomainMask) {
        const std::string below = userFolder(directory);
        // Without this check a kind missing from the user table, such as Applications, would come
        // out as the bare home folder.
        const std::string home = below.empty() ? std::string() : homeDirectory();
        return home.empty() ? home : home + below;
    }
    return std::string();
}

} // namespace

bool standardFolder(StandardDirectory directory, DomainMask domain, bool create,
                    std::string& out, std::string* error) {
    const std::string folder = folderIn(directory, domain);
    if (folder.empty()) {
        if (error)
            *error = errorText(ENOENT);
        return false;
    }
    if (create) {
        bool isDirectory = false;
        if (!fileExists(folder, &isDirectory)) {
            FolderAttributes attributes;
            attributes.permissions = 0755;
            if (!createDirectory(folder, true, &attributes, error))
                return false;
        } else if (!isDirectory) {
            if (error)
                *error = errorText(ENOTDIR);
            return false;
        }
    }
    out = folder;
    return true;
}

std::vector<std::string> standardFolders(StandardDirectory directory, unsigned domainMask) {
    std::vector<std::string> folders;
    // The order of this list puts the user folder first, whatever the mask; other bits in the mask
    // are ignored.
    for (unsigned domain : {unsigned(UserDomainMask), unsigned(LocalDomainMask)}) {
        if ((domainMask & domain) == 0)
            continue;
        const std::string folder = folderIn(directory, domain);
        if (!folder.empty())
            folders.push_back(folder);
    }
    return folders;
}

} // namespace platform
