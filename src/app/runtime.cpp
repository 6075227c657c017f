#include "app/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tovira::app {

namespace {

void run_quietly(const std::function<void()>& task) {
    // An escaping exception would take the whole thread down with it.
    try {
        task();
    } catch (...) {
    }
}

// Threads for tasks that block, started as they are needed and kept for the next task.
class BlockingThreads {
  public:
    explicit BlockingThreads(std::size_t max) : max_(max) {}
    BlockingThreads(const BlockingThreads&) = delete;
    BlockingThreads& operator=(const BlockingThreads&) = delete;

    // Takes the task, unless no thread at all could be started for it (then returns false).
    bool post(std::function<void()>& task) {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= idle_ && threads_.size() < max_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (threads_.empty()) return false;
            }
        }
        queue_.push_back(std::move(task));
        ready_.notify_one();
        return true;
    }

    // Runs what was posted, then ends the threads.
    void join() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
        threads_.clear();
    }

  private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            --idle_;
            if (queue_.empty()) return;
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            run_quietly(task);
            task = nullptr;  // what the task holds goes before the next wait
            lock.lock();
        }
    }

    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

struct Runtime::Pool {
    explicit Pool(std::size_t threads) : pool(threads), blocking(kMaxBlockingThreads) {}
    // Blocking tasks first: they may still spawn onto the workers.
    ~Pool() {
        blocking.join();
        pool.join();
    }

    asio::thread_pool pool;
    BlockingThreads blocking;
};

namespace {

std::size_t worker_count(std::size_t requested) {
    if (requested != 0) return requested;
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(std::size_t threads) : pool_(std::make_shared<Pool>(worker_count(threads))) {}

void Runtime::spawn(std::function<void()> task) const {
    asio::post(pool_->pool, [task = std::move(task)] { run_quietly(task); });
}

void Runtime::spawn_blocking(std::function<void()> task) const {
    // Without a thread of its own the task still runs, on a worker.
    if (!pool_->blocking.post(task)) spawn(std::move(task));
}

void RuntimeNotifier::show(const std::string& title, const std::string& body) {
    runtime_.spawn([shows = shows_, title, body] { shows->show(title, body); });
}

}  // namespace tovira::app
