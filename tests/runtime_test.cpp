#include "app/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace tovira::app {
namespace {

TEST(Runtime, RunsTasksOffTheCallingThread) {
    Runtime runtime(2);
    std::promise<std::thread::id> ran_on;
    runtime.spawn([&] { ran_on.set_value(std::this_thread::get_id()); });
    auto future = ran_on.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(Runtime, ATaskThatThrowsLeavesTheWorkersRunning) {
    std::atomic<int> done{0};
    {
        Runtime runtime(1);
        runtime.spawn([] { throw std::runtime_error("task failed"); });
        for (int i = 0; i < 3; ++i) runtime.spawn([&] { ++done; });
    }  // The last handle waits for what was spawned.
    EXPECT_EQ(done, 3);
}

}  // namespace
}  // namespace tovira::app
