/*
 * Drives the reminder scheduler thread against a real word book in a temporary folder, with a
 * notifier that records what it is asked to show. Each test seeds words and settings, starts the
 * scheduler with a shortened minute so an interval of N minutes lasts N times that length, and
 * then waits on the notifier for reminders. Timing checks compare each reminder's arrival with a
 * time taken just before the start or the save, so they only set lower bounds. Settings saved
 * through the command wake the thread so it rereads them. The thread keeps the notifier alive, so
 * a weak_ptr to it shows when the thread has let go.
 */
#include "scheduler/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/states.h"
#include "commands/word_book.h"
#include "db/store.h"
#include "support/temp_dir.h"
#include "support/word_book.h"

namespace tovira::scheduler {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Upper bound for anything expected to happen; generous so that slow sanitizer runs pass.
constexpr auto kPatience = 10s;

// Stands in for the desktop notifier: each show() call from the scheduler thread is stored with
// its arrival time under a mutex, and the test thread can block until enough calls have arrived.
class RecordingNotifier : public shell::Notifier {
  public:
    struct Shown {
        std::string title;
        std::string body;
        // Taken inside show(), so it is never earlier than the moment the scheduler decided to
        // remind.
        Clock::time_point at;
    };

    void show(const std::string& title, const std::string& body) override {
        {
            std::lock_guard lock(mutex_);
            shown_.push_back({title, body, Clock::now()});
        }
        // Notifying after the lock is released lets a woken waiter take the mutex at once.
        changed_.notify_all();
    }

    // What was shown once `count` notifications came, or after `timeout` at the latest.
    std::vector<Shown> wait_for(std::size_t count, Clock::duration timeout = kPatience) {
        std::unique_lock lock(mutex_);
        // The wait also ends on timeout, so callers check the size themselves; the copy returned
        // may hold more than `count` entries.
        changed_.wait_for(lock, timeout, [&] { return shown_.size() >= count; });
        return shown_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Shown> shown_;
};

// True once `gone` expires within the patience.
bool expires(const std::weak_ptr<RecordingNotifier>& gone) {
    // A weak_ptr cannot signal its expiry, so this polls every 5 ms until the deadline.
    const auto deadline = Clock::now() + kPatience;
    while (!gone.expired()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Each test gets its own database file; the connection is shared with the scheduler thread, which
// is why every use below goes through lock().
class SchedulerTest : public tovira::testing::TempDirTest {
  protected:
    void SetUp() override {
        db_ = tovira::testing::open_word_book(dir_ / "tovira.db");
        ASSERT_TRUE(db_);
    }

    void add_word(const std::string& word, const std::string& meaning, const std::string& topic,
                  bool topic_active) {
        auto db = db_->lock();
        ASSERT_TRUE(db);
        // A new topic starts inactive, and toggle_topic flips the flag, so the toggle runs only
        // while the topic is still off; toggling an already active topic would switch it off.
        ASSERT_TRUE(db::add_word(**db, word, meaning, topic));
        if (topic_active) {
            auto topics = db::get_topics(**db);
            ASSERT_TRUE(topics);
            for (const auto& t : *topics) {
                if (t.topic == topic && !t.is_active) {
                    ASSERT_TRUE(db::toggle_topic(**db, topic));
                }
            }
        }
    }

    void save_settings(std::int64_t interval, bool active) {
        auto db = db_->lock();
        ASSERT_TRUE(db);
        ASSERT_TRUE(db::update_settings(**db, interval, active));
    }

    // The way the settings screen saves: through the command, which wakes the thread.
    // The time the save began: the thread's wait cannot start before it, while a time taken
    // after the call can come late on a loaded machine.
    Clock::time_point save_through_command(std::int64_t interval, bool active) {
        const auto began = Clock::now();
        EXPECT_TRUE(commands::update_settings(app::DbState(db_), *scheduler_, interval, active));
        return began;
    }

    models::Word only_word() {
        auto db = db_->lock();
        EXPECT_TRUE(db);
        // Topic id 1 is the first topic created; the tests that call this add exactly one topic.
        auto words = db::get_words_by_topic(**db, {1, "word", "asc", std::nullopt});
        EXPECT_TRUE(words && words->size() == 1);
        // A default Word keeps the test running after a failed query, so the EXPECTs above report
        // the cause.
        return words && !words->empty() ? words->front() : models::Word{};
    }

    // `minute` is the length the scheduler uses for one interval minute; the time is read before
    // starting so the thread's first wait cannot begin earlier than it.
    Clock::time_point start(Clock::duration minute) {
        const auto started = Clock::now();
        auto scheduler = NotificationScheduler::start(db_, notifier_, minute);
        EXPECT_TRUE(scheduler) << scheduler.error();
        if (scheduler) scheduler_.emplace(std::move(*scheduler));
        return started;
    }

    tovira::testing::SharedConnection db_;
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
    // Optional so a test can end the scheduler by resetting this handle.
    std::optional<NotificationScheduler> scheduler_;
};

TEST_F(SchedulerTest, FirstReminderComesOneIntervalAfterStartAndIsCounted) {
    add_word("apple", "a fruit", "food", true);
    save_settings(2, true);

    const auto started = start(100ms);
    const auto shown = notifier_->wait_for(1);
    ASSERT_GE(shown.size(), 1u);
    // Interval 2 with a 100 ms minute: the first reminder may come no sooner than 2 × 100 = 200 ms
    // after the start.
    EXPECT_GE(shown[0].at - started, 200ms);
    EXPECT_EQ(shown[0].title, "apple");
    EXPECT_EQ(shown[0].body, "a fruit\n[food]");

    const models::Word counted = only_word();
    // At least one, because further reminders may have been counted before the read.
    EXPECT_GE(counted.times_shown, 1);
    EXPECT_TRUE(counted.last_shown.has_value());
}

TEST_F(SchedulerTest, NothingWhileRemindersAreOffUntilTheyAreSwitchedOn) {
    add_word("apple", "a fruit", "food", true);
    save_settings(1, false);

    start(20ms);
    // With reminders off, 400 ms is twenty 20 ms intervals without a single reminder.
    EXPECT_TRUE(notifier_->wait_for(1, 400ms).empty());
    EXPECT_EQ(only_word().times_shown, 0);

    const auto saved = save_through_command(1, true);
    const auto shown = notifier_->wait_for(1);
    ASSERT_EQ(shown.size(), 1u);
    // The save starts a fresh one-interval wait, so the reminder comes 20 ms or more after it.
    EXPECT_GE(shown[0].at - saved, 20ms);
}

TEST_F(SchedulerTest, SavingMidWaitRestartsTheCount) {
    add_word("apple", "a fruit", "food", true);
    save_settings(4, true);

    start(100ms);
    std::this_thread::sleep_for(250ms);
    const auto saved = save_through_command(4, true);
    const auto shown = notifier_->wait_for(1);
    ASSERT_GE(shown.size(), 1u);
    // Interval 4 × 100 ms = 400 ms; saving 250 ms in restarts the count, so the reminder comes at
    // least 400 ms after the save rather than 150 ms after it.
    EXPECT_GE(shown[0].at - saved, 400ms);
}

TEST_F(SchedulerTest, TwoQuickSavesLeadToOneFullWaitOnTheLastValues) {
    add_word("apple", "a fruit", "food", true);
    save_settings(3, true);

    start(100ms);
    std::this_thread::sleep_for(100ms);
    // 1000 × 100 ms would be a 100 s wait; had it applied, the second reminder below could not
    // come within the patience.
    save_through_command(1000, true);
    const auto saved = save_through_command(2, true);
    const auto shown = notifier_->wait_for(2);
    ASSERT_EQ(shown.size(), 2u);
    // Both reminders use the last save's interval, 2 × 100 ms = 200 ms, counted from that save and
    // then from each other.
    EXPECT_GE(shown[0].at - saved, 200ms);
    EXPECT_GE(shown[1].at - shown[0].at, 200ms);
}

TEST_F(SchedulerTest, NoReminderWithoutAWordInAnActiveTopic) {
    add_word("apple", "a fruit", "food", false);
    save_settings(1, true);

    start(20ms);
    EXPECT_TRUE(notifier_->wait_for(1, 400ms).empty());
    // The only word is in an inactive topic, so nothing is drawn and nothing counted.
    EXPECT_EQ(only_word().times_shown, 0);
}

TEST_F(SchedulerTest, IntervalsWithoutAUsableLengthWaitForTheNextChange) {
    // Zero would remind without pause; negative and huge ones never come due.
    for (const std::int64_t interval :
         {std::int64_t{0}, std::int64_t{-5}, std::numeric_limits<std::int64_t>::max()}) {
        SCOPED_TRACE(interval);
        // A fresh notifier per round, so counts start at zero and start() hands the new one to the
        // new thread.
        notifier_ = std::make_shared<RecordingNotifier>();
        add_word("apple", "a fruit", "food", true);
        save_settings(interval, true);

        start(20ms);
        EXPECT_TRUE(notifier_->wait_for(1, 300ms).empty());

        save_through_command(1, true);
        // A usable interval saved through the command gets the thread out of its wait.
        EXPECT_EQ(notifier_->wait_for(1).size(), 1u);

        scheduler_.reset();
        // Ending the scheduler first keeps the thread off the connection while the rows go; the
        // settings row stays and is overwritten next round.
        tovira::testing::exec_sql(*db_, "DELETE FROM words; DELETE FROM topics");
    }
}

TEST_F(SchedulerTest, UnreadableSettingsRemindEverySixtyMinutes) {
    add_word("apple", "a fruit", "food", true);
    tovira::testing::exec_sql(*db_, "DELETE FROM settings");

    const auto started = start(2ms);
    const auto shown = notifier_->wait_for(1);
    ASSERT_GE(shown.size(), 1u);
    // With the settings row gone the thread falls back to 60 minutes: 60 × 2 ms = 120 ms.
    EXPECT_GE(shown[0].at - started, 120ms);
    EXPECT_EQ(shown[0].title, "apple");
}

TEST_F(SchedulerTest, ThreadEndsWhenTheLastHandleIsGone) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active);
        // 1000 × 100 ms is far beyond the test, so no reminder fires whether reminders are on or
        // off.
        save_settings(1000, active);
        start(100ms);
        NotificationScheduler copy = *scheduler_;
        std::weak_ptr<RecordingNotifier> held_by_thread = notifier_;
        // After this only the thread holds the notifier.
        notifier_.reset();

        scheduler_.reset();
        std::this_thread::sleep_for(50ms);
        EXPECT_FALSE(held_by_thread.expired()) << "a copy of the handle keeps it running";

        { NotificationScheduler last = std::move(copy); }
        EXPECT_TRUE(expires(held_by_thread));
        // start() hands notifier_ to the thread, so the next round needs a live one.
        notifier_ = std::make_shared<RecordingNotifier>();
    }
}

TEST_F(SchedulerTest, PoisonedConnectionStopsTheThreadForGood) {
    add_word("apple", "a fruit", "food", true);
    save_settings(1, false);
    start(20ms);
    std::weak_ptr<RecordingNotifier> held_by_thread = notifier_;
    // The notifier moves to a local so it can be dropped right after the wake.
    auto notifier = std::move(notifier_);

    tovira::testing::poison(*db_);
    // wake() still succeeds while the thread holds its end of the channel; it makes the thread use
    // the connection again.
    EXPECT_TRUE(scheduler_->wake());
    notifier.reset();
    EXPECT_TRUE(expires(held_by_thread));
    // The thread lets go of the notifier and its end of the channel one after the other.
    const auto deadline = Clock::now() + kPatience;
    while (scheduler_->wake() && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    // Once the thread has ended, nothing receives a wake, so it reports failure.
    EXPECT_FALSE(scheduler_->wake());
}

}  // namespace
}  // namespace tovira::scheduler
