// The user folders of the logging framework: where log and marker files of the logged-in and
// of the console user go.
#include "logging/zolt.h"

#include "platform/FileSystem.h"
#include "platform/MachineRoot.h"
#include "platform/Users.h"
#include "utils/AutoAcquireCriticalSection.h"
#include "utils/FileUtils.h"
#include "utils/SwitchToLoginUser.h"

namespace zolt {

namespace {

using ZOLTUtils::FileUtils;

// mkdir with mode 0700; a folder that is already there (whatever its mode) is fine. One made
// in a user's home by a process running as root is handed to the user who owns the home.
bool makePrivateFolder(std::string const& path) {
    return platform::makeFolderOwnedLikeItsHolder(path, 0700);
}

// home + "/Library/Logs", both folders made when missing. They are made with the effective
// user of this moment: the switch of getUserFolder covers only the home look-up.
bool logsFolderOf(std::string const& home, std::string& out) {
    // A look-up that succeeded with an empty home leaves the Library folder at the top of the
    // system volume, which is a system path like any other.
    std::string library = home.empty() ? platform::systemPath("/Library") : home + "/Library";
    if (!makePrivateFolder(library)) {
        return false;
    }
    std::string logs = library + "/Logs";
    if (!makePrivateFolder(logs)) {
        return false;
    }
    out = logs;
    return true;
}

} // namespace

bool getUserFolder(std::string& out) {
    // The switch below changes the effective user of the whole process, exactly as the
    // login-user guards do; holding their shared lock keeps it from interleaving with a guard
    // of another thread (which could otherwise restore a user under our look-up, or have us
    // restore one under its own).
    ZOLTUtils::AutoAcquireCriticalSection hold(ZOLTUtils::SwitchToLoginUser::sharedLock());
    platform::ConsoleUser console;
    const uid_t previous = platform::effectiveUserId();
    if (platform::consoleUser(console) && console.uid != previous) {
        if (!platform::setEffectiveUserId(console.uid)) {
            return false;
        }
        FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_HOME, out, nullptr);
        platform::setEffectiveUserId(previous);
        return true;
    }
    FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_HOME, out, nullptr);
    return true;
}

bool getUserFolderPath(std::string& out) {
    FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_USER_HOME, out, nullptr);
    return true;
}

bool getTempPath(std::string& out) {
    std::string home;
    if (!getUserFolder(home)) {
        return false;
    }
    return logsFolderOf(home, out);
}

bool getMarkerLogsPath(std::string& out) {
    std::string home;
    if (!FileUtils::GetDirectoryPath(FileUtils::PATH_TYPE_CONSOLE_USER_HOME, home, nullptr)) {
        return false;
    }
    return logsFolderOf(home, out);
}

} // namespace zolt
