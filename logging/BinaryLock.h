// The inter-process lock of one log file: a System V semaphore set of two semaphores found
// through ftok(path, projectId). Semaphore 0 counts the lock objects using the set (changed
// without undo, so a process that ends without finalize leaves its count behind); semaphore
// 1 is the binary mutex (1 free, 0 taken), changed with SEM_UNDO so that the system gives it
// back when a holder dies. The set is made with mode 0666 so every user's processes share it,
// and is removed by the finalize that brings the user count back to 0. create and finalize
// change the user count while holding the mutex (waiting for it at most two seconds), so
// the last user's removal cannot fall between another process's open and its count; a set
// removed under an opener is opened or made afresh.
//
// Error contract: every operation reports failure through its result only; nothing logs or
// throws. wait, release and signal fail at once on an object that holds no set. The lock is
// not recursive: a holder that waits again blocks itself.
#pragma once

#include <cstdint>
#include <string>

namespace zolt {

class BinaryLock {
public:
    BinaryLock();
    // Leaves the set exactly as finalize does.
    ~BinaryLock();
    BinaryLock(BinaryLock const&) = delete;
    BinaryLock& operator=(BinaryLock const&) = delete;

    // Opens (or makes) the set for ftok(path, projectId) and counts this object as a user.
    // True at once when the object already holds a set (it is not counted again). False when
    // the file does not exist or the set cannot be opened, made or counted; the object then
    // holds no set.
    bool create(std::string path, int projectId);
    // Takes the mutex, waiting as long as another holder has it.
    bool wait();
    // Gives the mutex back.
    bool release();
    // Takes the mutex without waiting; false when another holder has it or on error.
    bool signal();
    // The number of lock objects using the set; -1 without a set or when it cannot be read.
    int getReferenceCount();
    // Leaves the set, removing it when this was the last user. True when no set was held, when
    // users remain, or when the removal succeeded. The object holds no set afterwards.
    bool finalize();

private:
    int32_t semId;
};

} // namespace zolt
