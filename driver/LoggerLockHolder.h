// LoggerLockHolder: holds the driver's loggerLock for a scope and marks the calling thread as
// its holder. The lock is a plain, non-recursive mutex; a log call that comes back to the
// default log function on the thread that holds it (from anything reached while writing)
// would hang the host, so the default log function asks heldByThisThread() first and drops
// such a message instead.
#pragma once

#include "utils/AutoAcquireCriticalSection.h"

class LoggerLockHolder {
public:
    LoggerLockHolder();
    ~LoggerLockHolder();
    LoggerLockHolder(const LoggerLockHolder&) = delete;
    LoggerLockHolder& operator=(const LoggerLockHolder&) = delete;

    static bool heldByThisThread();

private:
    ZOLTUtils::AutoAcquireCriticalSection hold;
};
