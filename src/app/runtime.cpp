#include "app/runtime.h"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <thread>

namespace tovira::app {

struct Runtime::Pool {
    explicit Pool(std::size_t threads) : pool(threads) {}
    ~Pool() { pool.join(); }

    asio::thread_pool pool;
};

namespace {

std::size_t worker_count(std::size_t requested) {
    if (requested != 0) return requested;
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(std::size_t threads) : pool_(std::make_shared<Pool>(worker_count(threads))) {}

void Runtime::spawn(std::function<void()> task) const {
    asio::post(pool_->pool, [task = std::move(task)] {
        // An escaping exception would take the whole worker down with it.
        try {
            task();
        } catch (...) {
        }
    });
}

void RuntimeNotifier::show(const std::string& title, const std::string& body) {
    runtime_.spawn([shows = shows_, title, body] { shows->show(title, body); });
}

}  // namespace tovira::app
