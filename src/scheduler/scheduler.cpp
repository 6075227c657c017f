#include "scheduler/scheduler.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <system_error>
#include <thread>

#include "db/store.h"

namespace tovira::scheduler {

namespace {

using Clock = std::chrono::steady_clock;

// While the settings cannot be read, remind as if they said on, every sixty minutes.
constexpr std::int64_t kUnreadableIntervalMinutes = 60;

// The end of a wait of `minutes` from now, or none when the wait has no end: a zero or negative
// interval (a zero wait would flood the desktop) or one too long for the clock.
std::optional<Clock::time_point> deadline_after(std::int64_t minutes,
                                                std::chrono::nanoseconds minute) {
    if (minutes <= 0 || minute.count() <= 0) return std::nullopt;
    const auto now = Clock::now();
    const auto room =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::time_point::max() - now)
            .count();
    if (minutes > room / minute.count()) return std::nullopt;
    return now + std::chrono::duration_cast<Clock::duration>(minute * minutes);
}

}  // namespace

void run_reminder_loop(WakeReceiver wake_ups, std::shared_ptr<Guarded<db::Connection>> connection,
                       std::shared_ptr<shell::Notifier> notifier, std::chrono::nanoseconds minute) {
    for (;;) {
        std::optional<models::Settings> settings;
        {
            auto db = connection->lock();
            if (!db) return;
            if (auto read = db::get_settings(**db)) settings = *read;
        }

        const bool reminding = !settings || settings->is_active;
        if (!reminding) {
            if (wake_ups.receive() == Received::closed) return;
            continue;
        }

        const auto minutes = settings ? settings->interval_minutes : kUnreadableIntervalMinutes;
        const auto deadline = deadline_after(minutes, minute);
        const Received waited = deadline ? wake_ups.receive_until(*deadline) : wake_ups.receive();
        if (waited == Received::closed) return;
        if (waited == Received::message) continue;

        std::optional<models::Word> drawn;
        {
            auto db = connection->lock();
            if (!db) return;
            if (auto random = db::get_random_word(**db)) drawn = std::move(*random);
        }
        if (!drawn) continue;

        {
            auto db = connection->lock();
            if (!db) return;
            // A failed count, or a word deleted since the draw, does not stop the reminder.
            (void)db::update_word_shown(**db, drawn->id);
        }

        notifier->show(drawn->word, fmt::format("{}\n[{}]", drawn->meaning, drawn->topic));
    }
}

Result<NotificationScheduler> NotificationScheduler::start(
    std::shared_ptr<Guarded<db::Connection>> connection, std::shared_ptr<shell::Notifier> notifier,
    std::chrono::nanoseconds minute) {
    auto [sender, receiver] = WakeChannel::create();
    try {
        std::thread(run_reminder_loop, std::move(receiver), std::move(connection),
                    std::move(notifier), minute)
            .detach();
    } catch (const std::system_error& error) {
        return std::unexpected(fmt::format("failed to spawn thread: {}", error.what()));
    }
    return NotificationScheduler(std::move(sender));
}

}  // namespace tovira::scheduler
