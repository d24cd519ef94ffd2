#include "logging/BinaryLock.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/SystemCall.h"

namespace zolt {

namespace {

constexpr unsigned short kUserCount = 0;
constexpr unsigned short kMutex = 1;

// One semop on one semaphore; a wait interrupted by a signal is resumed.
bool changeSemaphore(int semId, unsigned short number, short delta, short flags) {
    sembuf op{};
    op.sem_num = number;
    op.sem_op = delta;
    op.sem_flg = flags;
    return platform::retryOnInterrupt([&] { return semop(semId, &op, 1); }) == 0;
}

// Takes the mutex (SEM_UNDO), waiting at most `milliseconds` in all, also across signals.
// False with errno EAGAIN when the time ran out, or the error of the operation.
bool takeMutexWithin(int semId, long milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += (milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    sembuf op{};
    op.sem_num = kMutex;
    op.sem_op = -1;
    op.sem_flg = SEM_UNDO;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        timespec left{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
        if (left.tv_nsec < 0) {
            left.tv_sec -= 1;
            left.tv_nsec += 1000000000L;
        }
        if (left.tv_sec < 0) {
            left = timespec{0, 0}; // one last try without waiting
        }
        if (semtimedop(semId, &op, 1, &left) == 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// How long create and finalize wait for the mutex before they count without it (a holder
// may keep it for a whole segment copy, or be this very thread).
constexpr long kCountGuardMs = 2000;

// Takes the mutex for a change of the user count: with it, the last user's "count is 0,
// remove the set" cannot fall between another process's open and its count. False on
// timeout or error, errno kept.
bool takeMutexBriefly(int semId) { return takeMutexWithin(semId, kCountGuardMs); }

std::atomic<long> waitLimitMs{BinaryLock::kDefaultWaitLimitMs};

// The state below is plain atomics: it needs no lock (so a forked child never inherits one
// taken) and nothing destroys it, so a thread that still logs while the process exits finds
// it intact.

// Sets whose mutex this process found held past the wait limit, by set id + 1 (0: free), one
// slot per id modulo the table size; a set that meets another in its slot may be waited for
// in full once more.
constexpr int kStuckSlots = 8;
std::atomic<long> stuckSets[kStuckSlots];

std::atomic<long>& stuckSlot(int semId) { return stuckSets[semId % kStuckSlots]; }
bool isStuck(int semId) { return stuckSlot(semId).load() == semId + 1L; }
// True for the call that marks the set, false when it was marked already.
bool markStuck(int semId) { return stuckSlot(semId).exchange(semId + 1L) != semId + 1L; }
void clearStuck(int semId) {
    long marked = semId + 1L;
    stuckSlot(semId).compare_exchange_strong(marked, 0);
}

// The process that counted each lock object now holding a set. A forked child inherits the
// objects but not their places in the user count, so only that process may lower it.
struct CountedBy {
    std::atomic<BinaryLock const*> object{nullptr};
    std::atomic<pid_t> process{0};
};
constexpr int kCountedSlots = 64;
CountedBy countedBy[kCountedSlots];

void noteCounted(BinaryLock const* lock) {
    for (CountedBy& entry : countedBy) {
        BinaryLock const* empty = nullptr;
        if (entry.object.load() == lock || entry.object.compare_exchange_strong(empty, lock)) {
            entry.process.store(getpid());
            return;
        }
    }
    // A full table remembers nothing; such an object counts as counted here, as before.
}

// Whether this process counted the object (true for one not remembered); forgets it.
bool forgetCounted(BinaryLock const* lock) {
    for (CountedBy& entry : countedBy) {
        if (entry.object.load() == lock) {
            bool const here = entry.process.load() == getpid();
            entry.process.store(0);
            entry.object.store(nullptr);
            return here;
        }
    }
    return true;
}

} // namespace

void BinaryLock::setWaitLimit(long milliseconds) {
    waitLimitMs.store(milliseconds < 0 ? 0 : milliseconds);
}

long BinaryLock::waitLimit() { return waitLimitMs.load(); }

BinaryLock::BinaryLock() : semId(-1) {}

BinaryLock::~BinaryLock() {
    if (semId != -1) {
        finalize();
    }
    semId = -1;
}

bool BinaryLock::create(std::string path, int projectId) {
    if (semId != -1) {
        return true;
    }
    key_t key = ftok(path.c_str(), projectId);
    if (key == static_cast<key_t>(-1)) {
        return false;
    }
    // The last user of a set may remove it between our semget and our count: the set is then
    // gone (EIDRM or EINVAL) and a fresh one is opened or made, a bounded number of times.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int id = semget(key, 2, 0666);
        if (id == -1) {
            if (errno != ENOENT) {
                return false;
            }
            id = semget(key, 2, IPC_CREAT | IPC_EXCL | 0666);
            if (id != -1) {
                // Until this SETVAL the mutex reads 0, so a process that opened the set
                // meanwhile simply waits until it is set free here.
                if (semctl(id, kMutex, SETVAL, 1) == -1) {
                    if (errno == EIDRM || errno == EINVAL) {
                        continue;
                    }
                    return false;
                }
            } else if (errno == EEXIST) {
                continue; // another process made the set in the meantime: open it as it is
            } else {
                return false;
            }
        }
        bool const guarded = takeMutexBriefly(id);
        if (!guarded && (errno == EIDRM || errno == EINVAL)) {
            continue;
        }
        bool const counted = changeSemaphore(id, kUserCount, 1, IPC_NOWAIT);
        int const countError = errno;
        if (guarded) {
            changeSemaphore(id, kMutex, 1, SEM_UNDO);
        }
        if (!counted) {
            if (countError == EIDRM || countError == EINVAL) {
                continue;
            }
            return false;
        }
        semId = id;
        noteCounted(this);
        return true;
    }
    return false;
}

bool BinaryLock::wait() {
    int const id = semId;
    if (id == -1) {
        return false;
    }
    if (isStuck(id)) {
        if (!changeSemaphore(id, kMutex, -1, SEM_UNDO | IPC_NOWAIT)) {
            return false; // EAGAIN: still held
        }
        clearStuck(id);
        return true;
    }
    if (takeMutexWithin(id, waitLimit())) {
        return true;
    }
    if (errno == EAGAIN) {
        errno = markStuck(id) ? ETIMEDOUT : EAGAIN;
    }
    return false;
}

bool BinaryLock::release() {
    if (semId == -1) {
        return false;
    }
    return changeSemaphore(semId, kMutex, 1, SEM_UNDO);
}

bool BinaryLock::signal() {
    if (semId == -1) {
        return false;
    }
    return changeSemaphore(semId, kMutex, -1, SEM_UNDO | IPC_NOWAIT);
}

int BinaryLock::getReferenceCount() {
    if (semId == -1) {
        return -1;
    }
    return semctl(semId, kUserCount, GETVAL);
}

bool BinaryLock::finalize() {
    if (semId == -1) {
        return true;
    }
    int id = semId;
    semId = -1;
    if (!forgetCounted(this)) {
        return true; // inherited from the process that counted it: not ours to lower
    }
    bool const guarded = takeMutexBriefly(id);
    if (!changeSemaphore(id, kUserCount, -1, IPC_NOWAIT)) {
        if (guarded) {
            changeSemaphore(id, kMutex, 1, SEM_UNDO);
        }
        return false;
    }
    if (semctl(id, kUserCount, GETVAL) == 0) {
        // Removing the set also drops the mutex taken above.
        if (semctl(id, 0, IPC_RMID) == 0) {
            return true;
        }
        if (guarded) {
            changeSemaphore(id, kMutex, 1, SEM_UNDO);
        }
        return false;
    }
    if (guarded) {
        changeSemaphore(id, kMutex, 1, SEM_UNDO);
    }
    return true;
}

} // namespace zolt
