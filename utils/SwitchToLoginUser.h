// ZOLTUtils::SwitchToLoginUser: a scoped guard under which per-user folders are looked up as
// the console (login) user. While it lives it holds the one process-wide recursive lock
// "SwitchToLoginUserCriticalSection", so one thread at a time runs inside guards; when there
// is a console user other than the effective user, the guard makes it the effective user of
// the whole process and restores the previous one when it ends. It reports nothing: without
// a console user, or without the right to switch, the effective user stays as it was.
#pragma once

#include <cstdint>

#include "utils/NativeCriticalSection.h"

namespace ZOLTUtils {

class SwitchToLoginUser {
public:
    SwitchToLoginUser();
    ~SwitchToLoginUser();
    SwitchToLoginUser(const SwitchToLoginUser&) = delete;
    SwitchToLoginUser& operator=(const SwitchToLoginUser&) = delete;

    // The effective user id this guard will restore; -1 when it changed nothing.
    int32_t getSavedEuid() const { return savedEuid; }
    // The lock shared by all guards (made on first use, lives until the process ends).
    static NativeCriticalSection& sharedLock();

private:
    int32_t savedEuid;
    NativeCriticalSection& loginUserLock;
};

} // namespace ZOLTUtils
