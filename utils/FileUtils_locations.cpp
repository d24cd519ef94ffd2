// Folder locations of ZOLTUtils::FileUtils: the PathType values resolved to folders, and
// their creation. Per-user folders are looked up under a SwitchToLoginUser guard.
#include <cstdio>

#include "platform/FileSystem.h"
#include "platform/MachineRoot.h"
#include "platform/MainProgram.h"
#include "platform/PathStandardizer.h"
#include "platform/StandardFolders.h"
#include "platform/Users.h"
#include "utils/FileUtils.h"
#include "utils/SwitchToLoginUser.h"

namespace ZOLTUtils {
namespace {

using platform::StandardDirectory;
constexpr platform::DomainMask kLocal = platform::LocalDomainMask;
constexpr platform::DomainMask kUser = platform::UserDomainMask;

// Failed look-ups of the calling thread. Most values answer true even when their look-up
// failed, with the appended parts on an old or empty text ("/Orvek"); CreateDirectoryAtPath
// counts them so that it never makes such a folder, which would land in the wrong place.
thread_local unsigned lookupFailures = 0;

// The platform's folder, created when missing and permitted; out is replaced only on success.
bool LookupStandardFolder(StandardDirectory directory, platform::DomainMask domain,
                          std::string& out) {
    std::string folder;
    if (!platform::standardFolder(directory, domain, true, folder)) {
        ++lookupFailures;
        return false;
    }
    out = folder;
    return true;
}

// A look-up whose failure is not reported: the parts are appended to whatever out holds.
bool LookupAndAppend(StandardDirectory directory, std::string& out, const char* first,
                     const char* second = "") {
    LookupStandardFolder(directory, kLocal, out);
    out += first;
    out += second;
    return true;
}

void GetRunningProgramPath(std::string& out) {
    const std::string executable = platform::mainExecutablePath();
    const std::string executableFolder =
        platform::standardizePath(platform::deletingLastPathComponent(executable));
    // The bundle of the same reading of the executable, not of a second one.
    const std::string bundle =
        platform::standardizePath(platform::bundlePathOfExecutable(executable));
    if (executable.empty())
        ++lookupFailures;
    out = executableFolder == bundle ? executable : bundle;
}

// A user-domain look-up as the login user; a failure is not reported, as with the appending
// look-ups.
bool UserFolderAsLoginUser(StandardDirectory directory, std::string& out) {
    SwitchToLoginUser asLoginUser;
    LookupStandardFolder(directory, kUser, out);
    return true;
}

void GetUserOrvekFolder(std::string& out) {
    UserFolderAsLoginUser(StandardDirectory::ApplicationSupport, out);
    out += "/Orvek";
}

void GetSharedOrvekFolder(std::string& out) {
    LookupAndAppend(StandardDirectory::Users, out, "/Shared", "/Orvek");
}

void GetUserLibraryFolder(std::string& out) {
    UserFolderAsLoginUser(StandardDirectory::Library, out);
}

bool ConsoleUserHome(std::string& out) {
    platform::ConsoleUser user;
    if (!platform::consoleUser(user)) {
        FileUtils::GetLoginUserHomeDirectory(out);
        return true;
    }
    const std::string home = platform::homeDirectoryForUser(user.name);
    if (!home.empty())
        out = home;
    // Only an empty result falls back: an old text of the caller's stays as it was.
    if (out.empty())
        FileUtils::GetLoginUserHomeDirectory(out);
    return true;
}

// ~/Library/Logs made with mode 0700 by the calling thread's own user; the guard covers only
// the home look-up. A folder made so by a process running as root is handed to the owner of
// the home, as ~/Library belongs to the user on a Mac where it always exists. Both texts are
// formed in one 512-byte buffer as they always were; a home too long for "%s/Library/Logs"
// fails before any folder is made.
bool UserLogsFolder(std::string& out) {
    std::string home;
    FileUtils::GetLoginUserHomeDirectory(home);
    // Without a home the texts would name "/Library" and "/Library/Logs" of the real system.
    if (home.empty())
        return false;
    char buffer[512];
    const int needed = std::snprintf(buffer, sizeof buffer, "%s/Library/Logs", home.c_str());
    if (needed < 0 || static_cast<size_t>(needed) >= sizeof buffer)
        return false;
    std::snprintf(buffer, sizeof buffer, "%s/Library", home.c_str());
    if (!platform::makeFolderOwnedLikeItsHolder(buffer, 0700))
        return false;
    std::snprintf(buffer, sizeof buffer, "%s/Library/Logs", home.c_str());
    if (!platform::makeFolderOwnedLikeItsHolder(buffer, 0700))
        return false;
    out = buffer;
    return true;
}

} // namespace

void FileUtils::GetLoginUserHomeDirectory(std::string& out) {
    SwitchToLoginUser asLoginUser;
    const std::string home = platform::homeDirectory();
    if (home.empty())
        ++lookupFailures;
    else
        out = home;
}

bool FileUtils::GetDirectoryPath(PathType type, std::string& out, void*) {
    switch (static_cast<int>(type)) {
    case PATH_TYPE_APPLICATIONS:
        return LookupStandardFolder(StandardDirectory::Applications, kLocal, out);
    case PATH_TYPE_APPLICATION_SUPPORT:
    case PATH_TYPE_APPLICATION_SUPPORT_2:
        return LookupStandardFolder(StandardDirectory::ApplicationSupport, kLocal, out);
    case PATH_TYPE_USER_HOME:
        GetLoginUserHomeDirectory(out);
        return true;
    case PATH_TYPE_CONSOLE_USER_HOME:
        return ConsoleUserHome(out);
    case PATH_TYPE_USER_DOCUMENTS:
        return UserFolderAsLoginUser(StandardDirectory::Documents, out);
    case PATH_TYPE_USER_APPLICATION_SUPPORT:
        return UserFolderAsLoginUser(StandardDirectory::ApplicationSupport, out);
    case PATH_TYPE_USERS_SHARED:
        return LookupAndAppend(StandardDirectory::Users, out, "/Shared");
    case PATH_TYPE_UTILITIES:
        return LookupAndAppend(StandardDirectory::Applications, out, "/Utilities");
    case PATH_TYPE_LAUNCH_AGENTS:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/../LaunchAgents/");
    case PATH_TYPE_TEMP:
        out = platform::systemPath("/tmp");
        return true;
    case PATH_TYPE_RUNNING_PROGRAM:
        GetRunningProgramPath(out);
        return true;
    case PATH_TYPE_RUNNING_PROGRAM_FOLDER: {
        std::string program;
        GetRunningProgramPath(program);
        out = platform::deletingLastPathComponent(program);
        return true;
    }
    case PATH_TYPE_ORVEK_APPLICATION_SUPPORT:
    case PATH_TYPE_ORVEK_APPLICATION_SUPPORT_2:
    case PATH_TYPE_ORVEK_APPLICATION_SUPPORT_3:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/Orvek");
    case PATH_TYPE_USER_ORVEK:
        GetUserOrvekFolder(out);
        return true;
    case PATH_TYPE_SHARED_ORVEK:
        GetSharedOrvekFolder(out);
        return true;
    case PATH_TYPE_ORVEK_ZOLT:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/Orvek", "/ZOLT");
    case PATH_TYPE_USER_ORVEK_ZOLT:
        GetUserOrvekFolder(out);
        out += "/ZOLT";
        return true;
    case PATH_TYPE_SHARED_ORVEK_ZOLT:
        GetSharedOrvekFolder(out);
        out += "/ZOLT";
        return true;
    case PATH_TYPE_ORVEK_DEPLOY_DESK_UTILITIES:
        return LookupAndAppend(StandardDirectory::Applications, out, "/Utilities",
                               "/Orvek Deploy Desk/");
    case PATH_TYPE_ORVEK_BRELK:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/Orvek",
                               "/ZOLT/Brelk");
    case PATH_TYPE_USER_ORVEK_BRELK:
        GetUserOrvekFolder(out);
        out += "/ZOLT/Brelk";
        return true;
    case PATH_TYPE_ORVEK_QDD_REFS:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/Orvek",
                               "/OrvekDeployDesk/QDDRefs");
    case PATH_TYPE_ORVEK_QSB_REFS:
    case PATH_TYPE_ORVEK_QSB_REFS_2:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/Orvek", "/QSBRefs");
    case PATH_TYPE_ORVEK_SHARED_BASE:
    case PATH_TYPE_ORVEK_SHARED_BASE_2:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/Orvek",
                               "/Orvek Shared Base");
    case PATH_TYPE_ORVEK_CORVANE_UTILITIES:
    case PATH_TYPE_ORVEK_CORVANE_UTILITIES_2:
        return LookupAndAppend(StandardDirectory::Applications, out, "/Utilities",
                               "/Orvek Corvane/");
    case PATH_TYPE_LIBRARY_PREFERENCES:
        // Unlike the other appending values, a failed look-up is a failure here.
        if (!LookupStandardFolder(StandardDirectory::Library, kLocal, out))
            return false;
        out += "/Preferences";
        return true;
    case PATH_TYPE_USER_PREFERENCES:
        GetUserLibraryFolder(out);
        out += "/Preferences";
        return true;
    case PATH_TYPE_USER_LOGS:
        return UserLogsFolder(out);
    case PATH_TYPE_LIBRARY:
        return LookupStandardFolder(StandardDirectory::Library, kLocal, out);
    case PATH_TYPE_USER_LIBRARY:
        GetUserLibraryFolder(out);
        return true;
    case PATH_TYPE_USER_DESKTOP:
        return UserFolderAsLoginUser(StandardDirectory::Desktop, out);
    case PATH_TYPE_USER_DOWNLOADS:
        return UserFolderAsLoginUser(StandardDirectory::Downloads, out);
    case PATH_TYPE_ORVEK_QEX:
    case PATH_TYPE_ORVEK_QEX_2:
        return LookupAndAppend(StandardDirectory::ApplicationSupport, out, "/Orvek", "/QEX");
    default:
        // 1, 4 to 8, 12, 15 and anything outside 0 to 47 name no folder.
        return false;
    }
}

bool FileUtils::CreateDirectoryAtPath(PathType type, std::string& out, bool setPermissions) {
    const unsigned failuresBefore = lookupFailures;
    if (!GetDirectoryPath(type, out) || lookupFailures != failuresBefore)
        return false;
    if (PathExists(out))
        return true;
    const bool perUser = type == PATH_TYPE_USER_ORVEK || type == PATH_TYPE_USER_ORVEK_ZOLT;
    if (!CreateDirectoryAtPathEx(out, nullptr, perUser ? false : setPermissions))
        return false;
    if (perUser && setPermissions) {
        // Only the last folder is handed to the console user; results are not looked at.
        // Mode and owner go to the folder itself, never to what a link swapped in for it
        // points to.
        platform::FolderAttributes mode;
        mode.permissions = 0755;
        platform::setFolderAttributes(out, mode);
        platform::ConsoleUser user;
        if (platform::consoleUser(user)) {
            platform::FolderAttributes owner;
            owner.owner = user.uid;
            owner.group = user.gid;
            platform::setFolderAttributes(out, owner);
        }
    }
    return true;
}

} // namespace ZOLTUtils
