// The inter-process lock on real System V semaphores: counting, the mutex, removal by the
// last user, and processes that die holding the lock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "logging/BinaryLock.h"
#include "support/LockSets.h"
#include "support/MachineRootTest.h"

namespace {

// Exercises zolt::BinaryLock from several objects, threads and forked processes, and checks the
// kernel's view of the set beside the lock's own answers. The file's path and the project id give
// the key through ftok, so locks created with the same pair meet in one set. create() adds a user;
// finalize() or the destructor takes it away, and the last one out removes the set. wait() and
// signal() take the mutex, release() frees it. Children leave through _exit, so no destructor of
// an object copied by fork runs in them.
constexpr int kProjectId = 11;

class BinaryLockTest : public kximtest::MachineRootTest {
protected:
    static void SetUpTestSuite() { kximtest::usePrivateIpcNamespace(); }
    void SetUp() override {
        MachineRootTest::SetUp();
        path = root() + "/lock.log";
        kximtest::makeFileWithUnusedLockKey(path);
    }
    void TearDown() override {
        // A test that leaves a count behind on purpose must not leave the set behind too.
        int id = setId();
        if (id != -1) {
            semctl(id, 0, IPC_RMID);
        }
        MachineRootTest::TearDown();
    }
    // The id of the file's set, -1 when there is none.
    int setId() const {
        key_t key = ftok(path.c_str(), kProjectId);
        return key == -1 ? -1 : semget(key, 2, 0);
    }
    int semValue(int number) const { return semctl(setId(), number, GETVAL); }

    std::string path;
};

// Waits for a byte from the child (or its end).
char readByte(int fd) {
    char c = 0;
    // End of file and a failed read both give '\0', which matches neither the 'y' nor the 'n' a
    // child sends.
    return read(fd, &c, 1) == 1 ? c : '\0';
}

TEST_F(BinaryLockTest, CreateMakesSetWithFreeMutexAndOneUser) {
    zolt::BinaryLock lock;
    EXPECT_EQ(lock.getReferenceCount(), -1);
    ASSERT_TRUE(lock.create(path, kProjectId));
    EXPECT_EQ(lock.getReferenceCount(), 1);
    EXPECT_EQ(semValue(1), 1);
    semid_ds info{};
    ASSERT_EQ(semctl(setId(), 0, IPC_STAT, &info), 0);
    EXPECT_EQ(info.sem_nsems, 2u);
    // The mask leaves the nine permission bits; read and alter for everyone lets processes of
    // different users share the lock.
    EXPECT_EQ(info.sem_perm.mode & 0777, 0666u);
}

TEST_F(BinaryLockTest, SecondCreateOnOneObjectCountsOnce) {
    zolt::BinaryLock lock;
    ASSERT_TRUE(lock.create(path, kProjectId));
    // Succeeds without adding a user; a count of 2 here would outlive the object's one finalize()
    // and keep the set alive.
    ASSERT_TRUE(lock.create(path, kProjectId));
    EXPECT_EQ(lock.getReferenceCount(), 1);
}

TEST_F(BinaryLockTest, CreateOnMissingFileFailsAndHoldsNothing) {
    zolt::BinaryLock lock;
    EXPECT_FALSE(lock.create(root() + "/absent.log", kProjectId));
    EXPECT_EQ(lock.getReferenceCount(), -1);
    // With no set behind the object, wait() has to fail at once instead of blocking.
    EXPECT_FALSE(lock.wait());
    EXPECT_FALSE(lock.release());
    EXPECT_FALSE(lock.signal());
}

TEST_F(BinaryLockTest, LastFinalizeRemovesTheSet) {
    zolt::BinaryLock first;
    zolt::BinaryLock second;
    ASSERT_TRUE(first.create(path, kProjectId));
    ASSERT_TRUE(second.create(path, kProjectId));
    EXPECT_EQ(first.getReferenceCount(), 2);
    EXPECT_TRUE(first.finalize());
    EXPECT_EQ(first.getReferenceCount(), -1);
    EXPECT_NE(setId(), -1);
    EXPECT_EQ(second.getReferenceCount(), 1);
    EXPECT_TRUE(second.finalize());
    EXPECT_EQ(setId(), -1);
    // A second finalize changes nothing.
    EXPECT_TRUE(second.finalize());
}

TEST_F(BinaryLockTest, DestructorLeavesTheSetAsFinalizeWould) {
    zolt::BinaryLock keeper;
    ASSERT_TRUE(keeper.create(path, kProjectId));
    {
        zolt::BinaryLock transient;
        ASSERT_TRUE(transient.create(path, kProjectId));
        EXPECT_EQ(keeper.getReferenceCount(), 2);
    }
    EXPECT_EQ(keeper.getReferenceCount(), 1);
    {
        zolt::BinaryLock moved;
        ASSERT_TRUE(moved.create(path, kProjectId));
        // The count drops from 2 to 1 here, which leaves the destructor of the other lock as last
        // user, so it has to remove the set.
        keeper.finalize();
    }
    EXPECT_EQ(setId(), -1);
}

TEST_F(BinaryLockTest, SignalFailsWhileHeldAndWaitBlocksUntilRelease) {
    zolt::BinaryLock holder;
    zolt::BinaryLock other;
    ASSERT_TRUE(holder.create(path, kProjectId));
    ASSERT_TRUE(other.create(path, kProjectId));
    ASSERT_TRUE(holder.wait());
    // signal() only tries: were it to block, this thread would wait for itself, as it also holds
    // the lock.
    EXPECT_FALSE(other.signal());

    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        if (other.wait()) {
            taken = true;
            other.release();
        }
    });
    // A waiter that starts late can't fail the check below, it only makes it prove less.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(taken.load());
    EXPECT_TRUE(holder.release());
    waiter.join();
    EXPECT_TRUE(taken.load());
    // Free again: signal takes it at once.
    EXPECT_TRUE(other.signal());
    EXPECT_TRUE(other.release());
}

TEST_F(BinaryLockTest, UsersInTwoProcessesShareOneCount) {
    zolt::BinaryLock mine;
    ASSERT_TRUE(mine.create(path, kProjectId));
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        zolt::BinaryLock theirs;
        bool ok = theirs.create(path, kProjectId);
        char c = ok ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        // Keeps the child registered until the parent has read the count of 2.
        readByte(toChild[0]);
        // The copy of the parent's lock is never finalized here, so the child takes away only the
        // user it added.
        _exit(theirs.finalize() ? 0 : 1);
    }
    EXPECT_EQ(readByte(toParent[0]), 'y');
    EXPECT_EQ(mine.getReferenceCount(), 2);
    (void)!write(toChild[1], "g", 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(mine.getReferenceCount(), 1);
    EXPECT_TRUE(mine.finalize());
    EXPECT_EQ(setId(), -1);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) {
        close(fd);
    }
}

TEST_F(BinaryLockTest, HolderKilledWhileHoldingDoesNotBlockOthers) {
    zolt::BinaryLock mine;
    ASSERT_TRUE(mine.create(path, kProjectId));
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        zolt::BinaryLock theirs;
        bool ok = theirs.create(path, kProjectId) && theirs.wait();
        char c = ok ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        pause();
        _exit(0);
    }
    ASSERT_EQ(readByte(toParent[0]), 'y');
    EXPECT_FALSE(mine.signal());
    kill(child, SIGKILL);
    // Reaping the child first makes sure its exit has been processed before the mutex is tried.
    waitpid(child, nullptr, 0);
    // The system gave the mutex back; the dead process's user count stays.
    EXPECT_TRUE(mine.wait());
    EXPECT_TRUE(mine.release());
    EXPECT_EQ(mine.getReferenceCount(), 2);
    // Takes the count from 2 to 1, so the set stays and TearDown has to remove it.
    EXPECT_TRUE(mine.finalize());
    EXPECT_NE(setId(), -1);
    close(toParent[0]);
    close(toParent[1]);
}

TEST_F(BinaryLockTest, WaitGivesUpAfterTheLimitThenOnlyTriesUntilTheLockIsFree) {
    zolt::BinaryLock mine;
    ASSERT_TRUE(mine.create(path, kProjectId));
    kximtest::ScopedLockWaitLimit shortWait(200);
    // The errno of a wait that fails; a wait that takes the lock gives it back at once.
    auto failedWait = [&mine] {
        errno = 0;
        if (mine.wait()) {
            mine.release();
            return 0;
        }
        return errno;
    };
    kximtest::ForeignLockHolder holder(path);
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(failedWait(), ETIMEDOUT); // waited the whole limit
    EXPECT_EQ(failedWait(), EAGAIN);    // only tried: known to be stuck
    holder.stop();
    EXPECT_TRUE(mine.wait());
    EXPECT_TRUE(mine.release());
    // The protocol is as before: the mutex is free again and this object the one user.
    EXPECT_EQ(semValue(1), 1);
    EXPECT_EQ(semValue(0), 1);
    // Taken once, the set is waited for again in full.
    kximtest::ForeignLockHolder again(path);
    ASSERT_TRUE(again.holding());
    EXPECT_EQ(failedWait(), ETIMEDOUT);
    again.stop();
}

struct InheritedEnd {
    char const* name;
    void (*end)(zolt::BinaryLock*& lock);
};

class InheritedLockTest : public BinaryLockTest,
                          public ::testing::WithParamInterface<InheritedEnd> {};

TEST_P(InheritedLockTest, ChildLeavesTheCountItNeverRaised) {
    // A forked child holds a copy of the parent's counted lock; whether it unregisters
    // (finalize) or ends (destructor), the parent's and a peer's places in the count stay.
    auto* inherited = new zolt::BinaryLock();
    zolt::BinaryLock peer;
    ASSERT_TRUE(inherited->create(path, kProjectId));
    ASSERT_TRUE(peer.create(path, kProjectId));
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        GetParam().end(inherited);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(semValue(0), 2);
    // The parent leaves: the peer is the last user, and its set is still there.
    EXPECT_TRUE(inherited->finalize());
    delete inherited;
    EXPECT_NE(setId(), -1);
    EXPECT_EQ(peer.getReferenceCount(), 1);
    EXPECT_TRUE(peer.wait());
    EXPECT_TRUE(peer.release());
    EXPECT_TRUE(peer.finalize());
    EXPECT_EQ(setId(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, InheritedLockTest,
    ::testing::Values(InheritedEnd{"Unregisters", [](zolt::BinaryLock*& lock) { lock->finalize(); }},
                      InheritedEnd{"Ends", [](zolt::BinaryLock*& lock) {
                                       delete lock;
                                       lock = nullptr;
                                   }}),
    [](::testing::TestParamInfo<InheritedEnd> const& info) { return info.param.name; });

TEST_F(BinaryLockTest, ConcurrencyRacingCreatorsShareOneSet) {
    // Many processes create and leave the lock of one file at the same time: each create
    // succeeds, the mutex is never found taken for good, and the set is gone at the end.
    constexpr int kChildren = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // The parent holds no lock of its own, so over the 8 x 50 rounds the set can vanish
            // and be remade while another child is in create().
            for (int round = 0; round < 50; ++round) {
                zolt::BinaryLock lock;
                if (!lock.create(path, kProjectId) || !lock.wait() || !lock.release() ||
                    !lock.finalize()) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(setId(), -1);
}

} // namespace
