#pragma once

// A fresh application side for one fuzz input: an in-memory word book with a few fixed words,
// and the states the word-book commands use. Every input gets its own, so the same input
// always meets the same book and gives the same answer.

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/states.h"
#include "check.h"
#include "commands/dispatch.h"
#include "common/guarded.h"
#include "db/connection.h"
#include "db/store.h"
#include "scheduler/scheduler.h"
#include "scheduler/wake_channel.h"
#include "shell/state_registry.h"
#include "user/user.h"
#include "version/app_configs.h"

namespace tovira::fuzz {

// Fixed creation times, so that replies listing words do not depend on the clock.
inline constexpr std::string_view kSeedWords = R"(
    INSERT INTO topics (topic, is_active) VALUES ('food', 1), ('animals', 0);
    INSERT INTO words (word, meaning, topic, created_at) VALUES
        ('apple', 'a fruit', 'food', '2024-01-01 00:00:00'),
        ('Éclair', 'a pastry', 'food', '2024-01-02 00:00:00'),
        ('bee', '', 'animals', '2024-01-03 00:00:00');)";

// A reply goes to the page as JSON, an error as its rejection text.
inline void check_answer(const Result<std::string>& answer) {
    if (answer) {
        require_json(*answer, "a reply is one JSON value");
    } else {
        require_error_text(answer.error(), "a refusal is a readable text");
    }
}

class Session {
  public:
    // `seed_words` false leaves the book as start-up makes it: no words, one settings row.
    // The book is made once per kind; each session works inside a transaction that is rolled
    // back at its end, which is far cheaper than a new database (and its schema) every time.
    explicit Session(bool seed_words = true)
        : connection_(seed_words ? book<true>() : book<false>()) {
        exec("BEGIN");
        auto [sender, receiver] = scheduler::WakeChannel::create();
        wake_ups_.emplace(std::move(receiver));
        states_.manage(app::DbState(connection_));
        states_.manage(user::UserState());
        states_.manage(version::UpdateState());
        states_.manage(scheduler::NotificationScheduler(std::move(sender)));
    }

    ~Session() {
        auto held = connection_->lock();
        require(held.has_value(), "word book lock");
        // SQLite may have rolled back already after some errors; either way the book is as made.
        (void)sqlite3_exec((*held)->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Runs a command; each is answered exactly once before dispatch returns (no task runtime
    // is managed, so the network commands are refused at once).
    Result<std::string> call(std::string_view command, const nlohmann::json& args) {
        std::vector<Result<std::string>> replies;
        const bool handled = commands::dispatch_command(
            states_, command, args, [&](Result<std::string> r) { replies.push_back(std::move(r)); });
        require(handled, "every application command is handled", command);
        require(replies.size() == 1, "a command is answered exactly once", command);
        check_answer(replies.front());
        return replies.front();
    }

    shell::StateRegistry& states() { return states_; }
    Guarded<db::Connection>& connection() { return *connection_; }

    // Raw SQL for rows the store itself would never write.
    void exec(std::string_view sql) {
        auto held = connection_->lock();
        require(held.has_value(), "word book lock");
        char* message = nullptr;
        const int rc = sqlite3_exec((*held)->handle(), std::string(sql).c_str(), nullptr, nullptr,
                                    &message);
        const std::string text = message ? message : "";
        sqlite3_free(message);
        require(rc == SQLITE_OK, "fixture SQL runs", text);
    }

  private:
    template <bool seed_words>
    static std::shared_ptr<Guarded<db::Connection>> book() {
        static const auto made = [] {
            auto opened = db::Connection::open(":memory:");
            require(opened.has_value(), "in-memory word book opens", opened ? "" : opened.error());
            auto ready = db::init(*opened);
            require(ready.has_value(), "schema script runs", ready ? "" : ready.error());
            if (seed_words) {
                const int rc = sqlite3_exec(opened->handle(), std::string(kSeedWords).c_str(),
                                            nullptr, nullptr, nullptr);
                require(rc == SQLITE_OK, "seed words are written");
            }
            return std::make_shared<Guarded<db::Connection>>(std::move(*opened));
        }();
        return made;
    }

    std::shared_ptr<Guarded<db::Connection>> connection_;
    std::optional<scheduler::WakeReceiver> wake_ups_;
    shell::StateRegistry states_;
};

}  // namespace tovira::fuzz
