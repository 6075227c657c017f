/*
 * Checks app::Runtime and RuntimeNotifier. spawn runs tasks on worker threads, and a task that
 * throws does not stop later tasks on the same worker. spawn_blocking runs its tasks side by side
 * without taking a worker. Destroying the last Runtime handle waits for spawned work.
 * RuntimeNotifier::show must return before the wrapped notifier finishes, and the notifications
 * still arrive in the order given.
 */
#include "app/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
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
        // With a single worker, the three counting tasks run after the throwing one on that same
        // worker, so a count of 3 shows the worker survived and the scope's end waited.
        Runtime runtime(1);
        runtime.spawn([] { throw std::runtime_error("task failed"); });
        for (int i = 0; i < 3; ++i) runtime.spawn([&] { ++done; });
    }  // The last handle waits for what was spawned.
    EXPECT_EQ(done, 3);
}

// Tasks spawned as blocking run beside each other, however many workers there are, and leave
// the workers free.
TEST(Runtime, BlockingTasksRunBesideEachOtherOffTheWorkers) {
    constexpr int kTasks = 5;
    Runtime runtime(1);
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool released = false;
    std::atomic<int> all_met{0};
    for (int i = 0; i < kTasks; ++i) {
        runtime.spawn_blocking([&] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            // all_met counts only when all five tasks were running at once, which a single worker
            // alone could not do. The tasks then hold on until released, so a worker must stay
            // free for the task spawned below.
            if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return started == kTasks; }))
                ++all_met;
            changed.wait(lock, [&] { return released; });
        });
    }
    std::promise<void> worker_ran;
    runtime.spawn([&] { worker_ran.set_value(); });
    const auto worker = worker_ran.get_future().wait_for(std::chrono::seconds(10));
    {
        // The blocking tasks are released before the result is checked, so they end, and the
        // runtime can finish waiting, even when the worker never ran.
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    EXPECT_EQ(worker, std::future_status::ready) << "a blocking task held the only worker";
    // The runtime's last handle waits for them all.
    { Runtime last = std::move(runtime); }
    EXPECT_EQ(all_met, kTasks);
}

TEST(Runtime, BlockingThreadsOutliveATaskThatThrows) {
    std::atomic<int> done{0};
    {
        Runtime runtime(1);
        std::promise<void> thrown;
        runtime.spawn_blocking([&] {
            thrown.set_value();
            throw std::runtime_error("task failed");
        });
        // Waiting here makes sure the later tasks are spawned only after the throw has happened.
        thrown.get_future().wait();
        for (int i = 0; i < 3; ++i) runtime.spawn_blocking([&] { ++done; });
    }
    EXPECT_EQ(done, 3);
}

// A notification service that answers only when the test lets it.
class SlowNotifier : public shell::Notifier {
  public:
    void show(const std::string& title, const std::string& body) override {
        std::unique_lock lock(mutex_);
        // Every call blocks until release, so the first notification occupies the single worker of
        // the test below.
        changed_.wait(lock, [&] { return released_; });
        shown_.push_back(title + "|" + body);
        changed_.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        // After the ten-second limit, whatever has arrived is returned, so a timeout shows up as a
        // shorter list in the comparison.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return shown_.size() >= count; });
        return shown_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    std::vector<std::string> shown_;
};

TEST(RuntimeNotifier, HandsTheNotificationOverWithoutWaitingForIt) {
    auto service = std::make_shared<SlowNotifier>();
    RuntimeNotifier notifier(service, Runtime(1));
    auto handed_over = std::async(std::launch::async, [&] {
        notifier.show("chat", "cat\n[fr]");
        notifier.show("chien", "dog\n[fr]");
    });
    // Both calls return while the service is still stuck on the first notification.
    const bool returned =
        handed_over.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Release comes after the measurement but whatever its result, so the worker is not left
    // blocked when the notifier and runtime are destroyed.
    service->release();
    EXPECT_TRUE(returned) << "show waited for the notification service";
    EXPECT_EQ(service->wait_for(2),
              (std::vector<std::string>{"chat|cat\n[fr]", "chien|dog\n[fr]"}));
}

}  // namespace
}  // namespace tovira::app
