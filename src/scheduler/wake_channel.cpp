/*
 * Implements a counting wake-up channel in which all senders and the one receiver share a
 * WakeQueue. The queue holds a count of live senders, a count of pending wake-ups and whether the
 * receiver exists, all under one mutex and condition variable. Each send adds one wake-up, the
 * receiver takes them one at a time, and once the last sender is released a waiting receiver sees
 * the channel closed.
 */
#include "scheduler/wake_channel.h"

namespace tovira::scheduler {

WakeSender::WakeSender(std::shared_ptr<detail::WakeQueue> queue) : queue_(std::move(queue)) {
    std::lock_guard lock(queue_->mutex);
    ++queue_->senders;
}

WakeSender::WakeSender(const WakeSender& other) : queue_(other.queue_) {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    ++queue_->senders;
}

WakeSender& WakeSender::operator=(const WakeSender& other) {
    if (this != &other) {
        // Copying first registers the new sender before the old one is released; self-assignment
        // is skipped.
        WakeSender copy(other);
        release();
        queue_ = std::move(copy.queue_);
    }
    return *this;
}

WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
    if (this != &other) {
        release();
        // The moved-from sender is left empty, so its destructor releases nothing.
        queue_ = std::move(other.queue_);
    }
    return *this;
}

WakeSender::~WakeSender() { release(); }

void WakeSender::release() {
    if (!queue_) return;
    {
        std::lock_guard lock(queue_->mutex);
        --queue_->senders;
    }
    // Wakes every waiter so that a receiver blocked with no pending wake-up can see the sender
    // count reach zero.
    queue_->ready.notify_all();
    queue_.reset();
}

bool WakeSender::send() const {
    if (!queue_) return false;
    {
        std::lock_guard lock(queue_->mutex);
        if (!queue_->receiver_alive) return false;
        ++queue_->pending;
    }
    queue_->ready.notify_one();
    return true;
}

WakeReceiver::~WakeReceiver() {
    if (!queue_) return;
    std::lock_guard lock(queue_->mutex);
    queue_->receiver_alive = false;
    queue_->pending = 0;
}

namespace {

// Called with the lock held once the wait is over.
Received take(detail::WakeQueue& queue) {
    if (queue.pending > 0) {
        --queue.pending;
        return Received::message;
    }
    // Pending wake-ups are handed out before closed is reported: two sends followed by release of
    // the last sender give message, message, closed.
    return queue.senders == 0 ? Received::closed : Received::timed_out;
}

}  // namespace

Received WakeReceiver::receive() {
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait(lock, [&] { return queue_->pending > 0 || queue_->senders == 0; });
    return take(*queue_);
}

Received WakeReceiver::receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(queue_->mutex);
    queue_->ready.wait_until(lock, deadline,
                             [&] { return queue_->pending > 0 || queue_->senders == 0; });
    return take(*queue_);
}

Received WakeReceiver::try_receive() {
    std::lock_guard lock(queue_->mutex);
    return take(*queue_);
}

std::pair<WakeSender, WakeReceiver> WakeChannel::create() {
    auto queue = std::make_shared<detail::WakeQueue>();
    return {WakeSender(queue), WakeReceiver(queue)};
}

}  // namespace tovira::scheduler
