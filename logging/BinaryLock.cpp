#include "logging/BinaryLock.h"

#include <sys/ipc.h>
#include <sys/sem.h>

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

// How long create and finalize wait for the mutex before they count without it (a holder
// may keep it for a whole segment copy, or be this very thread).
constexpr time_t kCountGuardSeconds = 2;

// Takes the mutex for a change of the user count: with it, the last user's "count is 0,
// remove the set" cannot fall between another process's open and its count. False on
// timeout or error, errno kept.
bool takeMutexBriefly(int semId) {
    sembuf op{};
    op.sem_num = kMutex;
    op.sem_op = -1;
    op.sem_flg = SEM_UNDO;
    timespec limit{kCountGuardSeconds, 0};
    return platform::retryOnInterrupt([&] { return semtimedop(semId, &op, 1, &limit); }) == 0;
}

} // namespace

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
        return true;
    }
    return false;
}

bool BinaryLock::wait() {
    if (semId == -1) {
        return false;
    }
    return changeSemaphore(semId, kMutex, -1, SEM_UNDO);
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
