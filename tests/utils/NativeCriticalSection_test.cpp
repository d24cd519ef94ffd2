#include "utils/NativeCriticalSection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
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

// Runs work on a thread of its own, which is left to itself: a thread that blocks for ever
// holds only its own references to what it uses, so a lock that is never free fails the test
// instead of hanging it.
std::future<void> runAlone(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, work] {
        work();
        done->set_value();
    }).detach();
    return finished;
}

bool returnsWithin(std::chrono::milliseconds bound, std::function<void()> work) {
    return runAlone(std::move(work)).wait_for(bound) == std::future_status::ready;
}

constexpr std::chrono::seconds kBound{10};
// Long enough for a probe to take a free lock; a lock that is held is never taken.
constexpr std::chrono::milliseconds kHeld{100};

// Another thread takes the lock and leaves it again.
bool probeTakes(std::shared_ptr<NativeCriticalSection> lock, std::chrono::milliseconds bound) {
    return returnsWithin(bound, [lock] {
        lock->enter();
        lock->leave();
    });
}

TEST(NativeCriticalSection, NamedLockIsReentrant) {
    auto named = std::make_shared<NativeCriticalSection>("nested");
    // The holder enters twice on its own thread (a plain mutex would hang there) and leaves
    // one step at a time while the test probes from another thread.
    struct Steps {
        std::promise<void> heldTwice, probed, leftOnce, probedAgain;
    };
    auto steps = std::make_shared<Steps>();
    std::future<void> heldTwice = steps->heldTwice.get_future();
    std::future<void> leftOnce = steps->leftOnce.get_future();
    std::future<void> holder = runAlone([steps, named] {
        named->enter();
        named->enter();
        steps->heldTwice.set_value();
        steps->probed.get_future().wait();
        named->leave();
        steps->leftOnce.set_value();
        steps->probedAgain.get_future().wait();
        named->leave();
    });
    ASSERT_EQ(heldTwice.wait_for(kBound), std::future_status::ready)
        << "a second enter on the holding thread hangs";
    EXPECT_FALSE(probeTakes(named, kHeld)) << "held twice, the lock must not be free";
    steps->probed.set_value();
    ASSERT_EQ(leftOnce.wait_for(kBound), std::future_status::ready);
    EXPECT_FALSE(probeTakes(named, kHeld)) << "entered twice and left once, it is still held";
    steps->probedAgain.set_value();
    ASSERT_EQ(holder.wait_for(kBound), std::future_status::ready);
    EXPECT_TRUE(probeTakes(named, kBound)) << "left as often as entered, the lock is free";

    // The same with holders that nest on one thread.
    EXPECT_TRUE(returnsWithin(kBound, [named] {
        AutoAcquireCriticalSection outer(*named);
        AutoAcquireCriticalSection inner(*named);
    }));
    EXPECT_TRUE(probeTakes(named, kBound));
}

TEST(NativeCriticalSection, HolderLeavesOnException) {
    auto plain = std::make_shared<NativeCriticalSection>("");
    try {
        AutoAcquireCriticalSection hold(*plain);
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    // Another thread takes the lock: the holder left it when the exception passed.
    EXPECT_TRUE(probeTakes(plain, kBound));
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
