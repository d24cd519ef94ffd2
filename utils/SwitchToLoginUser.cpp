#include "utils/SwitchToLoginUser.h"

#include "platform/Users.h"

namespace ZOLTUtils {

NativeCriticalSection& SwitchToLoginUser::sharedLock() {
    // Never destroyed: a guard may still run while static objects are being torn down.
    static NativeCriticalSection* lock =
        new NativeCriticalSection("SwitchToLoginUserCriticalSection");
    return *lock;
}

SwitchToLoginUser::SwitchToLoginUser() : savedEuid(-1), loginUserLock(sharedLock()) {
    loginUserLock.enter();
    platform::ConsoleUser user;
    if (!platform::consoleUser(user))
        return;
    const uid_t current = platform::effectiveUserId();
    if (user.uid == current)
        return;
    // Only a switch that took place is undone later; a refused one leaves nothing to restore.
    if (platform::setEffectiveUserId(user.uid))
        savedEuid = static_cast<int32_t>(current);
}

SwitchToLoginUser::~SwitchToLoginUser() {
    if (savedEuid != -1)
        platform::setEffectiveUserId(static_cast<uid_t>(savedEuid));
    loginUserLock.leave();
}

} // namespace ZOLTUtils
