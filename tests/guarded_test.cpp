/*
 * Checks Guarded<T>: lock() returns a result that is truthy on success and is dereferenced twice
 * to reach the value, or carries an error message. An exception thrown while a lock is held
 * poisons the guard for every later lock; one thrown after release does not. Four threads
 * incrementing through the lock show that access is serialised.
 */
#include "common/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tovira {
namespace {

TEST(Guarded, LockGivesTheValue) {
    Guarded<int> g(41);
    {
        auto lock = g.lock();
        ASSERT_TRUE(lock);
        **lock += 1;
    }
    EXPECT_EQ(**g.lock(), 42);
    EXPECT_FALSE(g.is_poisoned());
}

TEST(Guarded, HolderLeavingByExceptionPoisonsForGood) {
    Guarded<int> g(1);
    EXPECT_THROW(
        {
            auto lock = g.lock();
            **lock = 2;
            throw std::runtime_error("fault inside");
        },
        std::runtime_error);
    // Three tries show the poison stays rather than clearing after the first refused lock.
    for (int i = 0; i < 3; ++i) {
        auto lock = g.lock();
        ASSERT_FALSE(lock);
        EXPECT_EQ(lock.error(), "poisoned lock: another task failed inside");
    }
    EXPECT_TRUE(g.is_poisoned());
}

TEST(Guarded, ExceptionOutsideTheCriticalSectionDoesNotPoison) {
    Guarded<int> g(1);
    try {
        { auto lock = g.lock(); }
        throw std::runtime_error("after release");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(g.lock());
}

TEST(Guarded, SerialisesThreads) {
    Guarded<long> g(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // 4 threads × 10000 increments must give exactly 40000, which only holds if no
            // increment is lost to interleaving.
            for (int i = 0; i < 10000; ++i) **g.lock() += 1;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(**g.lock(), 40000);
}

}  // namespace
}  // namespace tovira
