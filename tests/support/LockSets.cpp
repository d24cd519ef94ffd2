#include "support/LockSets.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kximtest {

bool usePrivateIpcNamespace() {
    static const bool made = ::unshare(CLONE_NEWIPC) == 0;
    return made;
}

void makeFileWithUnusedLockKey(const std::string& path, int projectId) {
    // Candidates with a used key stay until the end, so their inodes are not handed out again.
    std::vector<std::string> held;
    bool found = false;
    for (int attempt = 0; attempt < 64 && !found; ++attempt) {
        const std::string candidate = path + ".key" + std::to_string(attempt);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd == -1) {
            break;
        }
        ::close(fd);
        const key_t key = ::ftok(candidate.c_str(), projectId);
        if (key != static_cast<key_t>(-1) && ::semget(key, 0, 0) == -1 && errno == ENOENT &&
            ::rename(candidate.c_str(), path.c_str()) == 0) {
            found = true;
        } else {
            held.push_back(candidate);
        }
    }
    for (const std::string& candidate : held) {
        ::unlink(candidate.c_str());
    }
    if (!found) {
        ADD_FAILURE() << "no file with an unused lock key could be made at " << path;
    }
}

ForeignLockHolder::ForeignLockHolder(const std::string& path, int projectId, int maxSeconds) {
    const key_t key = ::ftok(path.c_str(), projectId);
    const int id = key == static_cast<key_t>(-1) ? -1 : ::semget(key, 2, 0);
    if (id == -1) {
        ADD_FAILURE() << "no lock set to hold for " << path;
        return;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    child_ = ::fork();
    if (child_ == 0) {
        ::close(ready[0]);
        sembuf take{};
        take.sem_num = 1;
        take.sem_op = -1;
        take.sem_flg = SEM_UNDO;
        const char answer = ::semop(id, &take, 1) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::sleep(static_cast<unsigned>(maxSeconds));
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 'n';
    if (child_ == -1 || ::read(ready[0], &answer, 1) != 1) {
        answer = 'n';
    }
    ::close(ready[0]);
    holding_ = answer == 'y';
}

void ForeignLockHolder::stop() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }
    holding_ = false;
}

} // namespace kximtest
