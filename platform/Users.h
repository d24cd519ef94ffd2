// Users: the home folders of users, the console (login) user and effective-user switching,
// standing in for NSHomeDirectory, NSHomeDirectoryForUser, SCDynamicStoreCopyConsoleUser
// and seteuid.
//
// Homes: under a machine root a user's home is "<root>/Users/<name>", as on a Mac; without
// one it is the passwd home. A user the system does not know has no home (empty text).
// The console user comes from KXIM_CONSOLE_USER, read at each look-up: set to a name, that
// user (getpwnam); set but empty, none; unset, the active user of seat0
// (/run/systemd/seats/seat0, "ACTIVE_UID="), else none. Nothing here logs or throws.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

struct ConsoleUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// True with the console user filled in; false when there is none.
bool consoleUser(ConsoleUser& user);

// The home of the effective user (NSHomeDirectory); empty when it cannot be found.
std::string homeDirectory();
// The home of the named user (NSHomeDirectoryForUser); empty for an unknown user.
std::string homeDirectoryForUser(const std::string& name);

// The folder that holds the users' homes, as /Users does on a Mac: "<root>/Users" under a
// machine root; without one the parent folder that most passwd homes of ordinary users (user
// ids from 1000, nobody aside) share, the first one on a tie (a home right below "/" does not
// count); "/home" when no ordinary user has such a home.
std::string homesFolder();

// The ACTIVE_UID of a systemd seat file's content; false when the file names none.
bool parseSeatActiveUid(const std::string& seatFileContent, uid_t& uid);

uid_t effectiveUserId();
// seteuid; false (errno kept, text in *error when given) when the switch is refused.
bool setEffectiveUserId(uid_t uid, std::string* error = nullptr);

} // namespace platform
