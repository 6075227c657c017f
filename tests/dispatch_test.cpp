/*
 * Tests for dispatch_command, run against a registry of states that holds a word book database in
 * a fresh temp folder, the user and update states, and a notification scheduler. The scheduler
 * holds the sending end of a wake channel, and the fixture holds the receiving end. call_with
 * collects every reply a command sends. take_wake_ups counts how many messages reached the
 * receiver, which shows which commands woke the scheduler. The tests check exact reply texts and
 * rejection texts, check that rejected arguments change nothing, and check that names which are
 * not commands are declined with no reply. They also check that a poisoned lock or a failing store
 * turns into a rejection.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/states.h"
#include "common/guarded.h"
#include "scheduler/scheduler.h"
#include "scheduler/wake_channel.h"
#include "support/temp_dir.h"
#include "support/word_book.h"
#include "user/user.h"
#include "version/app_configs.h"

namespace tovira::commands {
namespace {

using nlohmann::json;
using scheduler::Received;

// The prefix lets one string compare tell an answer from a rejection, so a reply of "null" and a
// rejection with the text "null" still differ.
std::string rejected(std::string_view text) { return "rejected: " + std::string(text); }

class DispatchTest : public tovira::testing::TempDirTest {
  protected:
    void SetUp() override {
        db_ = tovira::testing::open_word_book(dir_ / "tovira.db");
        ASSERT_TRUE(db_);
        // The sender goes to the scheduler state below, and the receiver stays with the test so it
        // can count wake-ups.
        auto [sender, receiver] = scheduler::WakeChannel::create();
        // The receiver is kept in an optional so a test can reset it and drop the receiving end
        // while the sender lives on.
        wake_ups_.emplace(std::move(receiver));
        // The state shares db_, so the tests can later poison this connection or drop tables
        // through db_ and dispatch sees the change.
        ASSERT_TRUE(states_.manage(app::DbState(db_)));
        // The tests set and poison user_ and update_ after this call and expect dispatch to see
        // it.
        ASSERT_TRUE(states_.manage(user_));
        ASSERT_TRUE(states_.manage(update_));
        ASSERT_TRUE(states_.manage(scheduler::NotificationScheduler(std::move(sender))));
    }

    // Runs a command that must be handled and answered once, before dispatch returns. The
    // outcome is the reply text, or the rejection text behind "rejected: ".
    std::string call_with(std::string_view command, const json& args) {
        // Every reply is kept, so a command that answers twice, or never, fails the size check
        // below.
        std::vector<Result<std::string>> replies;
        const bool handled = dispatch_command(
            states_, command, args, [&](Result<std::string> reply) { replies.push_back(reply); });
        EXPECT_TRUE(handled) << command;
        EXPECT_EQ(replies.size(), 1u) << command;
        // Returning early avoids reading front() of an empty vector after the failed expectation.
        if (replies.empty()) return "no reply";
        const Result<std::string>& reply = replies.front();
        // An error reply of "no such table: settings" comes back as "rejected: no such table:
        // settings".
        return reply ? *reply : rejected(reply.error());
    }

    std::string call(std::string_view command, std::string_view args_text) {
        // The arguments are written as JSON text, and a malformed text throws here rather than
        // reaching dispatch.
        return call_with(command, json::parse(args_text));
    }

    // Takes every queued wake-up message.
    int take_wake_ups() {
        int count = 0;
        while (wake_ups_->try_receive() == Received::message) ++count;
        return count;
    }

    tovira::testing::SharedConnection db_;
    user::UserState user_;
    version::UpdateState update_;
    std::optional<scheduler::WakeReceiver> wake_ups_;
    shell::StateRegistry states_;
};

// One step of a session: a command, its arguments as JSON text, and the exact reply text expected.
struct Exchange {
    std::string command;
    std::string args;
    std::string reply;
};

// In this session the key "extra" is ignored, and toggle_topic answers with the topic's new state:
// "Food" answers false and leaves "food" active. Updating or deleting id 99 still answers null.
// Intervals of 0 and -5 are stored as given, and topics come back sorted by name: animals, id 2,
// before food, id 1.
TEST_F(DispatchTest, WordBookCommandsAnswerWithTheStoreResults) {
    // One session in order; each reply is the exact text the page receives.
    const std::vector<Exchange> session{
        {"get_settings", "{}", R"({"id":1,"interval_minutes":60,"is_active":false})"},
        {"get_topics", "{}", "[]"},
        {"add_word", R"({"word":"apple","meaning":"a fruit","topic":"food","extra":1})", "null"},
        {"add_word", R"({"word":" Bee ","meaning":"","topic":"animals"})", "null"},
        {"get_topics", "{}",
         R"([{"id":2,"topic":"animals","is_active":false},{"id":1,"topic":"food","is_active":false}])"},
        {"toggle_topic", R"({"topic":"food"})", "true"},
        {"toggle_topic", R"({"topic":"Food"})", "false"},
        {"get_topics", "{}",
         R"([{"id":2,"topic":"animals","is_active":false},{"id":1,"topic":"food","is_active":true}])"},
        {"update_word", R"({"id":1,"word":"Apple","meaning":"red fruit"})", "null"},
        {"update_word", R"({"id":99,"word":"x","meaning":"y"})", "null"},
        {"delete_word", R"({"id":99})", "null"},
        {"get_words",
         R"({"params":{"topicId":7,"sortField":"word","sortDirection":"asc","search":null}})",
         "[]"},
        {"update_settings", R"({"intervalMinutes":0,"isActive":true})", "null"},
        {"update_settings", R"({"intervalMinutes":-5,"isActive":true})", "null"},
        {"get_settings", "{}", R"({"id":1,"interval_minutes":-5,"is_active":true})"},
        {"get_user_data", "{}", "null"},
        {"get_pending_update", "{}", "null"},
    };
    for (const Exchange& exchange : session) {
        EXPECT_EQ(call(exchange.command, exchange.args), exchange.reply)
            << exchange.command << " " << exchange.args;
    }
    // This session holds exactly two update_settings calls, and those are the only commands in it
    // expected to wake the scheduler.
    EXPECT_EQ(take_wake_ups(), 2);
}

// params comes as an object with named fields or as a four-element array of topicId, sortField,
// sortDirection and search. "DESC" and "desc" both sort pear before apple.
TEST_F(DispatchTest, GetWordsRepliesWithWordRecordsInBothParamForms) {
    ASSERT_EQ(call("add_word", R"({"word":"apple","meaning":"a fruit","topic":"food"})"), "null");
    ASSERT_EQ(call("add_word", R"({"word":"pear","meaning":"green","topic":"food"})"), "null");

    for (const char* args :
         {R"({"params":{"topicId":1,"sortField":"word","sortDirection":"DESC"}})",
          R"({"params":[1,"word","desc",null]})"}) {
        const json words = json::parse(call("get_words", args));
        ASSERT_EQ(words.size(), 2u);
        EXPECT_EQ(words[0]["word"], "pear");
        EXPECT_EQ(words[1]["word"], "apple");
        EXPECT_EQ(words[1]["meaning"], "a fruit");
        EXPECT_EQ(words[1]["topic"], "food");
        EXPECT_EQ(words[1]["times_shown"], 0);
        EXPECT_TRUE(words[1]["last_shown"].is_null());
        EXPECT_TRUE(words[1]["created_at"].is_string());
    }

    // The search " PP " finds "apple" and not "pear", so it matches while ignoring case and the
    // surrounding spaces.
    const std::string found = call(
        "get_words",
        R"({"params":{"topicId":1,"sortField":"word","sortDirection":"asc","search":" PP "}})");
    ASSERT_EQ(json::parse(found).size(), 1u) << found;
    EXPECT_EQ(json::parse(found)[0]["word"], "apple");
}

// Asking twice for the pending update gives the same answer both times, so reading it does not
// clear it.
TEST_F(DispatchTest, AccountQueriesCopyTheCurrentValues) {
    ASSERT_TRUE(user_.set(user::User{"42", "a@b.c", "user", true}));
    ASSERT_TRUE(update_.set(version::AppConfigs{"0.4.0", true}));

    EXPECT_EQ(call("get_user_data", "{}"),
              R"({"id":"42","email":"a@b.c","role":"user","isEmailVerified":true})");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(call("get_pending_update", "{}"),
                  R"({"latestVersion":"0.4.0","showNotification":true})");
    }

    // Once the user is cleared, the query answers with the JSON null text.
    ASSERT_TRUE(user_.set(std::nullopt));
    EXPECT_EQ(call("get_user_data", "{}"), "null");
}

// The arguments are held as JSON values, not text, so arrays, plain strings, null and binary
// payloads can be passed as the whole argument.
struct BadCall {
    std::string command;
    json args;
    std::string rejection;
};

TEST_F(DispatchTest, BadArgumentsRejectBeforeAnythingChanges) {
    ASSERT_EQ(call("add_word", R"({"word":"apple","meaning":"a fruit","topic":"food"})"), "null");
    // Snapshots taken before the bad calls, compared after them to show that nothing was written.
    const std::string word_before = call("get_words", R"({"params":[1,"word","asc",null]})");
    const std::string settings_before = call("get_settings", "{}");

    // Each rejection reads "invalid args `<key>` for command `<name>`: <reason>". Arguments that
    // are not an object report the command's first required key as missing. A whole-number float
    // such as 1.0 is still refused as an i64, and 2^63 is one past the largest i64.
    const std::vector<BadCall> cases{
        // Absent keys, and arguments that are not an object at all.
        {"get_words", json::object(),
         "invalid args `params` for command `get_words`: command get_words missing required key "
         "params"},
        {"update_word",
         {{"id", 1}},
         "invalid args `word` for command `update_word`: command update_word missing required "
         "key word"},
        {"update_settings",
         {{"isActive", true}},
         "invalid args `intervalMinutes` for command `update_settings`: command update_settings "
         "missing required key intervalMinutes"},
        {"add_word", json::array({"apple", "a fruit", "food"}),
         "invalid args `word` for command `add_word`: command add_word missing required key word"},
        {"toggle_topic", "food",
         "invalid args `topic` for command `toggle_topic`: command toggle_topic missing required "
         "key topic"},
        {"delete_word", nullptr,
         "invalid args `id` for command `delete_word`: command delete_word missing required key "
         "id"},
        {"add_word", json::binary({1, 2, 3}),
         "invalid args `word` for command `add_word`: command add_word expected a value for key "
         "word but the IPC call used a bytes payload"},
        // Each JSON kind against an integer.
        {"delete_word",
         {{"id", "5"}},
         "invalid args `id` for command `delete_word`: invalid type: string \"5\", expected i64"},
        {"delete_word",
         {{"id", 5.5}},
         "invalid args `id` for command `delete_word`: invalid type: floating point `5.5`, "
         "expected i64"},
        {"delete_word",
         {{"id", 1.0}},
         "invalid args `id` for command `delete_word`: invalid type: floating point `1.0`, "
         "expected i64"},
        {"delete_word",
         {{"id", true}},
         "invalid args `id` for command `delete_word`: invalid type: boolean `true`, expected "
         "i64"},
        {"delete_word",
         {{"id", nullptr}},
         "invalid args `id` for command `delete_word`: invalid type: null, expected i64"},
        {"delete_word",
         {{"id", json::array()}},
         "invalid args `id` for command `delete_word`: invalid type: sequence, expected i64"},
        {"delete_word",
         {{"id", json::object()}},
         "invalid args `id` for command `delete_word`: invalid type: map, expected i64"},
        {"delete_word", json::parse(R"({"id":9223372036854775808})"),
         "invalid args `id` for command `delete_word`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        // Strings and booleans.
        {"toggle_topic",
         {{"topic", nullptr}},
         "invalid args `topic` for command `toggle_topic`: invalid type: null, expected a "
         "string"},
        {"add_word",
         {{"word", "apple"}, {"meaning", 5}, {"topic", "food"}},
         "invalid args `meaning` for command `add_word`: invalid type: integer `5`, expected a "
         "string"},
        {"update_settings",
         {{"intervalMinutes", 5}, {"isActive", 1}},
         "invalid args `isActive` for command `update_settings`: invalid type: integer `1`, "
         "expected a boolean"},
        {"update_settings",
         {{"intervalMinutes", "5"}},
         "invalid args `intervalMinutes` for command `update_settings`: invalid type: string "
         "\"5\", expected i64"},
        // The word-list query's own failures, wrapped.
        {"get_words",
         {{"params", "x"}},
         "invalid args `params` for command `get_words`: invalid type: string \"x\", expected "
         "struct GetWordsParams"},
        {"get_words",
         {{"params", {{"topicId", 1}}}},
         "invalid args `params` for command `get_words`: missing field `sortField`"},
        {"get_words",
         {{"params", json::array({1, "word", "asc"})}},
         "invalid args `params` for command `get_words`: invalid length 3, expected struct "
         "GetWordsParams with 4 elements"},
    };
    for (const BadCall& bad : cases) {
        EXPECT_EQ(call_with(bad.command, bad.args), rejected(bad.rejection))
            << bad.command << " " << bad.args.dump();
    }

    // The word list, the topic list and the settings are as they were, and no bad call woke the
    // scheduler.
    EXPECT_EQ(call("get_words", R"({"params":[1,"word","asc",null]})"), word_before);
    EXPECT_EQ(call("get_topics", "{}"), R"([{"id":1,"topic":"food","is_active":false}])");
    EXPECT_EQ(call("get_settings", "{}"), settings_before);
    EXPECT_EQ(take_wake_ups(), 0);
}

// A command name must match exactly, with no change of case, no extra space or newline, and
// nothing after an embedded NUL. The last name is ten bytes: "add_word", a NUL and "x".
TEST_F(DispatchTest, NamesThatAreNotExactlyACommandAreDeclined) {
    const std::vector<std::string> names{
        "Add_word",  "GET_SETTINGS",        "add_wor",
        "add_word ", " get_topics",         "get_settings\n",
        "",          "plugin:window|close", std::string("add_word\0x", 10)};
    for (const std::string& name : names) {
        bool replied = false;
        // A declined name returns false and must never call the reply.
        EXPECT_FALSE(dispatch_command(states_, name, json::object(), [&](Result<std::string>) {
            replied = true;
        })) << name;
        EXPECT_FALSE(replied) << name;
    }
    // The name is quoted verbatim, so the trailing space leaves two spaces before "not found".
    EXPECT_EQ(command_not_found_text("add_word "), "Command add_word  not found");
    EXPECT_EQ(take_wake_ups(), 0);
}

TEST_F(DispatchTest, PoisonedConnectionRejectsEveryWordBookCommandAndWakesNobody) {
    // Every word book command takes this one connection, so each one must fail with the
    // poisoned-lock text.
    tovira::testing::poison(*db_);
    const std::vector<std::pair<std::string, std::string>> calls{
        {"add_word", R"({"word":"a","meaning":"b","topic":"c"})"},
        {"get_words", R"({"params":[1,"word","asc",null]})"},
        {"update_word", R"({"id":1,"word":"a","meaning":"b"})"},
        {"delete_word", R"({"id":1})"},
        {"get_topics", "{}"},
        {"toggle_topic", R"({"topic":"c"})"},
        {"get_settings", "{}"},
        {"update_settings", R"({"intervalMinutes":5,"isActive":true})"},
    };
    for (const auto& [command, args] : calls) {
        // No command reaches the store or sends a wake-up, whether it reads or writes.
        EXPECT_EQ(call(command, args), rejected(kPoisonedLock)) << command;
    }
    EXPECT_EQ(take_wake_ups(), 0);
    // The other states are untouched by it.
    EXPECT_EQ(call("get_user_data", "{}"), "null");
}

TEST_F(DispatchTest, PoisonedAccountStatesRejectTheirQueries) {
    // Only the account states are poisoned, so get_settings below still answers from the database.
    tovira::testing::poison(user_.guarded());
    tovira::testing::poison(update_.guarded());
    EXPECT_EQ(call("get_user_data", "{}"), rejected(kPoisonedLock));
    EXPECT_EQ(call("get_pending_update", "{}"), rejected(kPoisonedLock));
    EXPECT_EQ(call("get_settings", "{}"), R"({"id":1,"interval_minutes":60,"is_active":false})");
}

TEST_F(DispatchTest, FailedSaveRejectsWithTheStoreTextAndWakesNobody) {
    // Without the table the save fails, and the store's own error text comes back unchanged as the
    // rejection.
    tovira::testing::exec_sql(*db_, "DROP TABLE settings");
    EXPECT_EQ(call("update_settings", R"({"intervalMinutes":5,"isActive":true})"),
              rejected("no such table: settings"));
    EXPECT_EQ(take_wake_ups(), 0);
}

TEST_F(DispatchTest, SavingAfterTheReminderThreadEndedStillSucceeds) {
    // Dropping the receiver makes sending a wake-up fail, but the save must still succeed and be
    // readable afterwards.
    wake_ups_.reset();
    EXPECT_EQ(call("update_settings", R"({"intervalMinutes":5,"isActive":true})"), "null");
    EXPECT_EQ(call("get_settings", "{}"), R"({"id":1,"interval_minutes":5,"is_active":true})");
}

}  // namespace
}  // namespace tovira::commands
