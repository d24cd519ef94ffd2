/*
 * Pairs loggerLock with a per-thread flag that can be asked without touching the lock.
 */
#include "driver/LoggerLockHolder.h"

#include "driver/ApplicationContext.h"

namespace {

thread_local bool holdsLoggerLock = false;

} // namespace

LoggerLockHolder::LoggerLockHolder() : hold(loggerLock) {
    holdsLoggerLock = true;
}

LoggerLockHolder::~LoggerLockHolder() {
    // Runs before the member hold releases the lock.
    holdsLoggerLock = false;
}

bool LoggerLockHolder::heldByThisThread() {
    return holdsLoggerLock;
}
