#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace tovira::scheduler {

// An unbounded channel of empty messages: senders may be copied; the channel closes for the
// receiver when the last sender is gone, and for senders when the receiver is gone.
namespace detail {
struct WakeQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::size_t pending = 0;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

class WakeSender {
  public:
    WakeSender(const WakeSender& other);
    WakeSender& operator=(const WakeSender& other);
    WakeSender(WakeSender&& other) noexcept = default;
    WakeSender& operator=(WakeSender&& other) noexcept;
    ~WakeSender();

    // Queues one message; never blocks. False when the receiver is gone.
    bool send() const;

  private:
    friend struct WakeChannel;
    explicit WakeSender(std::shared_ptr<detail::WakeQueue> queue);
    void release();

    std::shared_ptr<detail::WakeQueue> queue_;
};

enum class Received { message, closed, timed_out };

class WakeReceiver {
  public:
    WakeReceiver(WakeReceiver&&) noexcept = default;
    WakeReceiver& operator=(WakeReceiver&&) noexcept = default;
    WakeReceiver(const WakeReceiver&) = delete;
    WakeReceiver& operator=(const WakeReceiver&) = delete;
    ~WakeReceiver();

    // Takes one message, waiting as long as it takes; closed once no sender is left and nothing
    // is queued.
    Received receive();

    // The same, giving up at `deadline`.
    Received receive_until(std::chrono::steady_clock::time_point deadline);

    // Takes one message if one is queued, without waiting.
    Received try_receive();

  private:
    friend struct WakeChannel;
    explicit WakeReceiver(std::shared_ptr<detail::WakeQueue> queue) : queue_(std::move(queue)) {}

    std::shared_ptr<detail::WakeQueue> queue_;
};

struct WakeChannel {
    static std::pair<WakeSender, WakeReceiver> create();
};

}  // namespace tovira::scheduler
