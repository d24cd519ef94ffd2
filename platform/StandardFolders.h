// Standard folders, standing in for NSFileManager URLForDirectory:inDomain:...create: and
// URLsForDirectory:inDomains:.
//
// Local domain: <root>/Applications, <root>/Library, <root>/Library/Application Support,
// <root>/Users. User domain: the effective user's home (platform/Users.h) followed by
// /Library, /Library/Application Support, /Documents, /Desktop, /Downloads. A folder kind that
// a domain does not have is absent: the look-up fails and the list is empty. With create,
// missing folders (and their parents) are made with mode 0755 when permitted; when that
// fails the look-up fails. Nothing here logs or throws.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class StandardDirectory {
    Applications,       // NSApplicationDirectory
    Library,            // NSLibraryDirectory
    Users,              // NSUserDirectory
    Documents,          // NSDocumentDirectory
    Desktop,            // NSDesktopDirectory
    ApplicationSupport, // NSApplicationSupportDirectory
    Downloads           // NSDownloadsDirectory
};

// Domain masks; they may be combined for standardFolders().
enum DomainMask : unsigned {
    UserDomainMask = 1u,
    LocalDomainMask = 2u
};

// The folder of one kind in one domain (a single domain bit). False, with *error when given,
// when the domain has no such folder or create was asked and the folder could not be made;
// out is written only on success.
bool standardFolder(StandardDirectory directory, DomainMask domain, bool create,
                    std::string& out, std::string* error = nullptr);

// The folders of one kind in every domain of the mask, user domain first; nothing is created
// and nothing is checked for existence.
std::vector<std::string> standardFolders(StandardDirectory directory, unsigned domainMask);

} // namespace platform
