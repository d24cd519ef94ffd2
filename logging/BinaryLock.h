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
// Any local user can take the mutex of a 0666 set and keep it, so wait is bounded: it gives
// up after waitLimit (10 seconds unless set otherwise), well above any real hold. A set found
// held that long is then only tried, without waiting, until this process takes its mutex
// again, so a stuck lock costs its writers one wait, not one per line.
//
// A forked child inherits its parent's lock objects but not their places in the user count:
// its finalize (or destructor) leaves the count alone, and only the process that counted an
// object lowers it again.
//
// Error contract: every operation reports failure through its result only; nothing logs or
// throws. wait, release and signal fail at once on an object that holds no set, without
// touching errno. The lock is not recursive: a holder that waits again blocks itself until
// the wait limit. One object is used by one thread at a time.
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
    // Takes the mutex, waiting at most waitLimit for another holder to give it back. False
    // with errno ETIMEDOUT when the limit ran out, EAGAIN when the set was found stuck before
    // and is still held (tried without waiting), EIDRM or EINVAL when the set was removed.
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

    // The longest wait for the mutex, in milliseconds, for every lock object of the process.
    static constexpr long kDefaultWaitLimitMs = 10000;
    static void setWaitLimit(long milliseconds);
    static long waitLimit();

private:
    int32_t semId;
};

} // namespace zolt
