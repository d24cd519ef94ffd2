/*
 * Checks a lock that takes its form from its name: an empty name gives a plain lock, and the
 * non-empty names used here give a recursive one. The tests enter and leave it both by hand and
 * through a scope holder that enters when built and leaves when destroyed. A lock that is wrongly
 * kept shows up as a hang rather than a failed expectation, which is why some tests end in a bare
 * SUCCEED.
 */
#include "utils/NativeCriticalSection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "utils/AutoAcquireCriticalSection.h"

namespace {

using ZOLTUtils::AutoAcquireCriticalSection;
using ZOLTUtils::NativeCriticalSection;

TEST(NativeCriticalSection, FormFollowsTheName) {
    NativeCriticalSection plain("");
    EXPECT_FALSE(plain.isRecursive());
    EXPECT_EQ(plain.getName(), "");
    NativeCriticalSection named("SwitchToLoginUserCriticalSection");
    EXPECT_TRUE(named.isRecursive());
    EXPECT_EQ(named.getName(), "SwitchToLoginUserCriticalSection");
}

TEST(NativeCriticalSection, NamedLockIsReentrant) {
    // A plain mutex would hang on the second enter.
    NativeCriticalSection named("nested");
    named.enter();
    named.enter();
    named.leave();
    named.leave();
    // Two holders nest on one thread, and on scope exit they leave in reverse order, inner first.
    AutoAcquireCriticalSection outer(named);
    AutoAcquireCriticalSection inner(named);
    SUCCEED();
}

TEST(NativeCriticalSection, HolderLeavesOnException) {
    NativeCriticalSection plain("");
    try {
        AutoAcquireCriticalSection hold(plain);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    // Non-recursive: this would hang if the holder had not left.
    AutoAcquireCriticalSection again(plain);
    SUCCEED();
}

TEST(NativeCriticalSection, ConcurrencyBothFormsExcludeEachOther) {
    for (const char* name : {"", "counter"}) {
        SCOPED_TRACE(name);
        NativeCriticalSection lock(name);
        // A plain long, not an atomic: the lock alone keeps the increments from being lost.
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 10000; ++i) {
                    AutoAcquireCriticalSection hold(lock);
                    ++counter;
                }
            });
        for (auto& t : threads)
            t.join();
        // 8 threads of 10000 increments each make 80000; two threads inside the lock at once could
        // lose some and fall short.
        EXPECT_EQ(counter, 80000);
    }
}

} // namespace
