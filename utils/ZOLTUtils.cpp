/*
 * Holds the two logging hooks; installing replaces both, so a null clears its hook.
 */
#include "utils/ZOLTUtils.h"

std::atomic<LogMessageFnPtr> zoltUtilsLogMessageFnPtr{nullptr};
std::atomic<zolt::AbstractLogger*> zoltUtilsLogger{nullptr};

namespace ZOLTUtils {

bool SetLogger(void* fn, void* logger) {
    zoltUtilsLogMessageFnPtr.store(reinterpret_cast<LogMessageFnPtr>(fn));
    // Only the pointer is kept, so the object must outlive its use.
    zoltUtilsLogger.store(static_cast<zolt::AbstractLogger*>(logger));
    return true;
}

} // namespace ZOLTUtils
