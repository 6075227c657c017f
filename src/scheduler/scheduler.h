#pragma once

#include <chrono>
#include <memory>

#include "common/guarded.h"
#include "common/result.h"
#include "db/connection.h"
#include "scheduler/wake_channel.h"
#include "shell/notifier.h"

namespace tovira::scheduler {

// Handle of the reminder thread: the sending end of its wake-up channel. The thread ends at its
// next wait once every copy of the handle is gone.
class NotificationScheduler {
  public:
    // Starts the reminder thread over the shared connection; the thread is detached and never
    // joined. `minute` is how long one minute of `interval_minutes` lasts (shortened in tests).
    // Fails with "failed to spawn thread: {reason}".
    static Result<NotificationScheduler> start(
        std::shared_ptr<Guarded<db::Connection>> connection,
        std::shared_ptr<shell::Notifier> notifier,
        std::chrono::nanoseconds minute = std::chrono::minutes(1));

    // A handle on a channel whose receiving end someone else reads (tests).
    explicit NotificationScheduler(WakeSender sender) : sender_(std::move(sender)) {}

    // Asks the thread to re-read the settings and restart its wait. False when the thread has
    // ended; callers ignore that.
    bool wake() const { return sender_.send(); }

  private:
    WakeSender sender_;
};

// The body of the reminder thread; returns when the channel closes or the connection's lock is
// poisoned.
void run_reminder_loop(WakeReceiver wake_ups, std::shared_ptr<Guarded<db::Connection>> connection,
                       std::shared_ptr<shell::Notifier> notifier, std::chrono::nanoseconds minute);

}  // namespace tovira::scheduler
