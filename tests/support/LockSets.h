// The semaphore sets of the log files in the lock and file-target suites: kept apart from
// whatever else the machine holds, and a foreign holder that takes a set's mutex and keeps it.
// The key of a log file's set is ftok(path, 11), which uses only the low 16 bits of the
// inode, so a new test file can meet a set that another program (or an earlier crashed run)
// left behind, and its counts are then off.
#pragma once

#include <sys/types.h>

#include <string>

#include "logging/BinaryLock.h"

namespace kximtest {

// Moves the process into a private IPC namespace, once. It applies to the calling thread and
// the threads and processes it starts later, so call it before any thread starts (from
// SetUpTestSuite). True when the namespace could be made (it needs root).
bool usePrivateIpcNamespace();

// Makes an empty file at `path` whose key ftok(path, projectId) names no semaphore set:
// candidate files are made beside it (each a new inode) until one has a free key, which is
// then renamed to `path`. Fails the test when none is found.
void makeFileWithUnusedLockKey(const std::string& path, int projectId = 11);

// A child process that takes the mutex (semaphore 1, with undo) of the existing set of
// ftok(path, projectId) and keeps it, as a local user of the 0666 set or a stopped writer
// may; it is not counted as a user. It gives the mutex back by ending: when stopped, or by
// itself after `maxSeconds`, so that a wait without a bound fails its test instead of hanging
// it.
class ForeignLockHolder {
public:
    explicit ForeignLockHolder(const std::string& path, int projectId = 11, int maxSeconds = 10);
    ~ForeignLockHolder() { stop(); }
    ForeignLockHolder(const ForeignLockHolder&) = delete;
    ForeignLockHolder& operator=(const ForeignLockHolder&) = delete;

    // Whether the child took the mutex.
    bool holding() const { return holding_; }
    // Ends the child (the system gives the mutex back) and waits for it.
    void stop();

private:
    pid_t child_ = -1;
    bool holding_ = false;
};

// Sets the lock's wait limit for the life of the object (a test's short wait), then puts the
// previous one back.
class ScopedLockWaitLimit {
public:
    explicit ScopedLockWaitLimit(long milliseconds) : previous_(zolt::BinaryLock::waitLimit()) {
        zolt::BinaryLock::setWaitLimit(milliseconds);
    }
    ~ScopedLockWaitLimit() { zolt::BinaryLock::setWaitLimit(previous_); }
    ScopedLockWaitLimit(const ScopedLockWaitLimit&) = delete;
    ScopedLockWaitLimit& operator=(const ScopedLockWaitLimit&) = delete;

private:
    long previous_;
};

} // namespace kximtest
