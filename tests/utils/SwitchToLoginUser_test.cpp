/*
 * Checks a scope guard that makes the user named in KXIM_CONSOLE_USER the effective user and puts
 * the former one back when it ends. The guard reports the id it will restore, or -1 when it
 * changed nothing, which also covers an unknown user, a user already in effect and a refused
 * switch. Guards nest on one thread but exclude each other across threads, because the effective
 * id belongs to the whole process. Tests that really switch need root and the account "nobody" and
 * are skipped otherwise.
 */
#include "utils/SwitchToLoginUser.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/MachineRootTest.h"

namespace {

using ZOLTUtils::SwitchToLoginUser;

class SwitchToLoginUserTest : public kximtest::MachineRootTest {
protected:
    void TearDown() override {
        // Whatever a failed expectation left behind, the rest of the process runs as before.
        if (startEuid == 0 && geteuid() != 0)
            seteuid(0);
        // The base clean-up comes last, so that it runs with the rights the test began with.
        kximtest::MachineRootTest::TearDown();
    }
    // The unprivileged account the switching tests become; null when not root or absent.
    struct passwd* switchTarget() {
        if (geteuid() != 0)
            return nullptr;
        // getpwnam hands back storage that a later account look-up may overwrite, so callers copy
        // the uid and use the name before anything else can look up a user.
        return getpwnam("nobody");
    }
    // Initialised with the fixture object, before the test body can change the effective user.
    const uid_t startEuid = geteuid();
};

TEST_F(SwitchToLoginUserTest, SharedLockIsNamedAndRecursive) {
    ZOLTUtils::NativeCriticalSection& lock = SwitchToLoginUser::sharedLock();
    EXPECT_EQ(lock.getName(), "SwitchToLoginUserCriticalSection");
    // Recursion is what lets a second guard on the same thread enter while the first still holds
    // the lock.
    EXPECT_TRUE(lock.isRecursive());
    // Every call must give the same object; separate locks would exclude nobody.
    EXPECT_EQ(&lock, &SwitchToLoginUser::sharedLock());
}

TEST_F(SwitchToLoginUserTest, WithoutConsoleUserNothingChanges) {
    const uid_t before = geteuid();
    {
        SwitchToLoginUser guard;
        EXPECT_EQ(guard.getSavedEuid(), -1);
        EXPECT_EQ(geteuid(), before);
    }
    // The second guard covers a name that has no account, which has to end like having no console
    // user at all.
    setenv("KXIM_CONSOLE_USER", "no-such-user-kxim", 1);
    {
        SwitchToLoginUser guard;
        EXPECT_EQ(guard.getSavedEuid(), -1);
    }
    EXPECT_EQ(geteuid(), before);
}

TEST_F(SwitchToLoginUserTest, ConsoleUserAlreadyEffectiveLeavesSavedAtMinusOne) {
    struct passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    setenv("KXIM_CONSOLE_USER", me->pw_name, 1);
    const uid_t before = geteuid();
    {
        SwitchToLoginUser guard;
        // Here -1 doesn't mean failure: the wanted user is already in effect, so there is nothing
        // to restore.
        EXPECT_EQ(guard.getSavedEuid(), -1);
        EXPECT_EQ(geteuid(), before);
    }
    EXPECT_EQ(geteuid(), before);
}

TEST_F(SwitchToLoginUserTest, SwitchesToConsoleUserAndRestores) {
    struct passwd* target = switchTarget();
    if (!target)
        GTEST_SKIP() << "needs root and the user nobody";
    const uid_t targetUid = target->pw_uid;
    setenv("KXIM_CONSOLE_USER", target->pw_name, 1);
    // The values are taken inside the scope and compared after it, so the last check sees the id
    // that the guard's destructor restored.
    uid_t inside = 0;
    int32_t saved = 0;
    {
        SwitchToLoginUser guard;
        inside = geteuid();
        saved = guard.getSavedEuid();
    }
    EXPECT_EQ(inside, targetUid);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(geteuid(), 0u);
}

TEST_F(SwitchToLoginUserTest, NestedGuardsSwitchAndRestoreOnce) {
    struct passwd* target = switchTarget();
    if (!target)
        GTEST_SKIP() << "needs root and the user nobody";
    const uid_t targetUid = target->pw_uid;
    setenv("KXIM_CONSOLE_USER", target->pw_name, 1);
    int32_t outerSaved = 0, innerSaved = 0;
    uid_t inInner = 0, afterInner = 0;
    {
        SwitchToLoginUser outer;
        outerSaved = outer.getSavedEuid();
        {
            SwitchToLoginUser inner;
            // The inner guard finds the target already in effect and saves -1, so its end changes
            // nothing. If it restored root, the rest of the outer scope would run as the wrong
            // user, which afterInner would show.
            innerSaved = inner.getSavedEuid();
            inInner = geteuid();
        }
        afterInner = geteuid();
    }
    EXPECT_EQ(outerSaved, 0);
    EXPECT_EQ(innerSaved, -1);
    EXPECT_EQ(inInner, targetUid);
    EXPECT_EQ(afterInner, targetUid);
    EXPECT_EQ(geteuid(), 0u);
}

TEST_F(SwitchToLoginUserTest, WithoutRightToSwitchNothingChanges) {
    struct passwd* target = switchTarget();
    if (!target)
        GTEST_SKIP() << "needs root and the user nobody";
    // Copied now, because the look-up of "daemon" may overwrite the record that target points to.
    const uid_t targetUid = target->pw_uid;
    // As nobody, the process may not become root's other accounts such as "daemon".
    struct passwd* other = getpwnam("daemon");
    if (!other || other->pw_uid == targetUid)
        GTEST_SKIP() << "no second unprivileged user";
    setenv("KXIM_CONSOLE_USER", other->pw_name, 1);
    // The test itself gives up root first, so the guard's attempt to become another account is
    // refused by the system.
    ASSERT_EQ(seteuid(targetUid), 0);
    int32_t saved = 0;
    uid_t inside = 0;
    {
        SwitchToLoginUser guard;
        saved = guard.getSavedEuid();
        inside = geteuid();
    }
    // Read before root is taken back, since the next line would hide what the guard left behind.
    const uid_t after = geteuid();
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(saved, -1);
    EXPECT_EQ(inside, targetUid);
    EXPECT_EQ(after, targetUid);
}

TEST_F(SwitchToLoginUserTest, ConcurrencyGuardsExcludeEachOther) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    auto worker = [&] {
        for (int i = 0; i < 200; ++i) {
            SwitchToLoginUser guard;
            // fetch_add returns the count before the addition, so anything but 0 means another
            // thread is inside its guard. The yield widens the window for such an overlap, and the
            // count drops again before the guard is destroyed at the end of the loop body.
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            std::this_thread::yield();
            inside.fetch_sub(1);
        }
    };
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(SwitchToLoginUserTest, ConcurrencySwitchingGuardsInManyThreads) {
    struct passwd* target = switchTarget();
    if (!target)
        GTEST_SKIP() << "needs root and the user nobody";
    const uid_t targetUid = target->pw_uid;
    setenv("KXIM_CONSOLE_USER", target->pw_name, 1);
    std::atomic<int> wrongInside{0};
    std::atomic<int> wrongSaved{0};
    auto worker = [&] {
        for (int i = 0; i < 50; ++i) {
            SwitchToLoginUser guard;
            if (geteuid() != targetUid)
                wrongInside.fetch_add(1);
            // Each guard must start from root and so save 0. If it started while another thread's
            // guard was still switched, it would find the target in effect and save -1.
            if (guard.getSavedEuid() != 0)
                wrongSaved.fetch_add(1);
        }
    };
    std::thread a(worker), b(worker), c(worker);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(wrongInside.load(), 0);
    EXPECT_EQ(wrongSaved.load(), 0);
    EXPECT_EQ(geteuid(), 0u);
}

} // namespace
