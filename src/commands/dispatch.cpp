/*
 * Maps a command name to its handler in a fixed table, then either runs it at once or hands it to
 * a blocking thread of the task runtime. Each handler fetches its states from the registry, reads
 * its arguments through Args, calls one account or word-book function and turns the result into
 * JSON text. Every failure travels back as a string inside Result, and reply receives the text or
 * error once per accepted command. The runtime is looked up only when a task_runtime command
 * arrives.
 */
#include "commands/dispatch.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "api/client.h"
#include "app/runtime.h"
#include "app/states.h"
#include "commands/account_queries.h"
#include "commands/args.h"
#include "commands/word_book.h"
#include "scheduler/scheduler.h"
#include "tokens/token_store.h"
#include "user/flows.h"
#include "user/user.h"
#include "version/app_configs.h"

namespace tovira::commands {

namespace {

// Reads a command's states and arguments, runs it and writes its reply as JSON text.
using Handler = Result<std::string> (*)(shell::StateRegistry& states, const Args& args);

// With calling_thread the handler finishes inside dispatch_command; with task_runtime it runs
// later on a blocking thread.
enum class RunsOn { calling_thread, task_runtime };

struct Command {
    std::string_view name;
    RunsOn runs_on;
    Handler handler;
};

// Setup manages every state before the first call, so a missing one is a wiring fault.
template <class T>
Result<T*> state(shell::StateRegistry& states, std::string_view type_name) {
    // The registry gives only a null pointer on a miss, so the error names the type by the string
    // passed in.
    if (T* found = states.get<T>()) return found;
    return std::unexpected(fmt::format("state not managed: {}", type_name));
}

// Threads a failure through: `TRY(name, expression)` binds the value or returns the error.
#define TOVIRA_TRY(name, expression)                                              \
    auto name##_result = (expression);                                            \
    if (!name##_result) return std::unexpected(std::move(name##_result.error())); \
    auto& name = *name##_result

// Compact output (indent -1) with non-ASCII left as UTF-8; invalid UTF-8 in a stored string is
// replaced instead of throwing, so one bad byte cannot abort a reply.
std::string dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Commands without a value reply with the JSON text null on success; error text passes through
// unchanged.
Result<std::string> null_reply(Result<> done) {
    if (!done) return std::unexpected(std::move(done.error()));
    return std::string("null");
}

Result<std::string> run_get_user_data(shell::StateRegistry& states, const Args&) {
    TOVIRA_TRY(user_state, state<user::UserState>(states, "UserState"));
    TOVIRA_TRY(user, get_user_data(*user_state));
    // No signed-in user is the reply null, not an error.
    return user ? dump(user::write_user_json(*user)) : std::string("null");
}

Result<std::string> run_get_pending_update(shell::StateRegistry& states, const Args&) {
    TOVIRA_TRY(update_state, state<version::UpdateState>(states, "UpdateState"));
    TOVIRA_TRY(notice, get_pending_update(*update_state));
    return notice ? dump(version::write_app_configs_json(*notice)) : std::string("null");
}

// The account commands: the states first, then the arguments, so a bad argument is refused
// before any keychain access, request or lock.
Result<std::string> run_login(shell::StateRegistry& states, const Args& args) {
    TOVIRA_TRY(client, state<api::ApiClient>(states, "ApiClient"));
    TOVIRA_TRY(store, state<tokens::TokenStore>(states, "TokenStore"));
    TOVIRA_TRY(user_state, state<user::UserState>(states, "UserState"));
    TOVIRA_TRY(email, args.string("email"));
    TOVIRA_TRY(password, args.string("password"));
    TOVIRA_TRY(signed_in, user::login(*client, *store, *user_state, email, password));
    return dump(user::write_user_json(signed_in));
}

Result<std::string> run_logout(shell::StateRegistry& states, const Args&) {
    TOVIRA_TRY(store, state<tokens::TokenStore>(states, "TokenStore"));
    TOVIRA_TRY(user_state, state<user::UserState>(states, "UserState"));
    return null_reply(user::logout(*store, *user_state));
}

Result<std::string> run_add_word(shell::StateRegistry& states, const Args& args) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    TOVIRA_TRY(word, args.string("word"));
    TOVIRA_TRY(meaning, args.string("meaning"));
    TOVIRA_TRY(topic, args.string("topic"));
    return null_reply(add_word(*db, word, meaning, topic));
}

Result<std::string> run_get_words(shell::StateRegistry& states, const Args& args) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    // The whole params object is read by models::read_get_words_params, and its errors come back
    // wrapped under the key params.
    TOVIRA_TRY(params, args.get_words_params("params"));
    TOVIRA_TRY(words, get_words(*db, params));
    // words_json builds the reply text itself, so dump is not used here.
    return models::words_json(words);
}

Result<std::string> run_update_word(shell::StateRegistry& states, const Args& args) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    TOVIRA_TRY(id, args.i64("id"));
    TOVIRA_TRY(word, args.string("word"));
    TOVIRA_TRY(meaning, args.string("meaning"));
    return null_reply(update_word(*db, id, word, meaning));
}

Result<std::string> run_delete_word(shell::StateRegistry& states, const Args& args) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    TOVIRA_TRY(id, args.i64("id"));
    return null_reply(delete_word(*db, id));
}

Result<std::string> run_get_topics(shell::StateRegistry& states, const Args&) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    TOVIRA_TRY(topics, get_topics(*db));
    return models::topics_json(topics);
}

Result<std::string> run_toggle_topic(shell::StateRegistry& states, const Args& args) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    TOVIRA_TRY(topic, args.string("topic"));
    TOVIRA_TRY(changed, toggle_topic(*db, topic));
    // A topic name that does not exist replies false rather than failing.
    return std::string(changed ? "true" : "false");
}

Result<std::string> run_get_settings(shell::StateRegistry& states, const Args&) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    TOVIRA_TRY(settings, get_settings(*db));
    return models::settings_json(settings);
}

Result<std::string> run_update_settings(shell::StateRegistry& states, const Args& args) {
    TOVIRA_TRY(db, state<app::DbState>(states, "DbState"));
    // The scheduler is fetched with the store so that a successful save can wake the reminder
    // thread.
    TOVIRA_TRY(reminders, state<scheduler::NotificationScheduler>(states, "NotificationScheduler"));
    // Keys are the page's camelCase names; intervalMinutes is read before isActive, so when both
    // are bad only its error is reported.
    TOVIRA_TRY(interval_minutes, args.i64("intervalMinutes"));
    TOVIRA_TRY(is_active, args.boolean("isActive"));
    return null_reply(update_settings(*db, *reminders, interval_minutes, is_active));
}

#undef TOVIRA_TRY

// Names are matched whole and case-sensitively. Commands that may wait on the network run on
// the task runtime so the windows stay responsive.
constexpr std::array kCommands = {
    Command{"login", RunsOn::task_runtime, run_login},
    Command{"logout", RunsOn::task_runtime, run_logout},
    Command{"get_user_data", RunsOn::calling_thread, run_get_user_data},
    Command{"get_pending_update", RunsOn::calling_thread, run_get_pending_update},
    Command{"add_word", RunsOn::calling_thread, run_add_word},
    Command{"get_words", RunsOn::calling_thread, run_get_words},
    Command{"update_word", RunsOn::calling_thread, run_update_word},
    Command{"delete_word", RunsOn::calling_thread, run_delete_word},
    Command{"get_topics", RunsOn::calling_thread, run_get_topics},
    Command{"toggle_topic", RunsOn::calling_thread, run_toggle_topic},
    Command{"get_settings", RunsOn::calling_thread, run_get_settings},
    Command{"update_settings", RunsOn::calling_thread, run_update_settings},
};

// Linear search over the twelve entries; the first exact match wins.
const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

}  // namespace

std::string command_not_found_text(std::string_view command) {
    return fmt::format("Command {} not found", command);
}

bool dispatch_command(shell::StateRegistry& states, std::string_view command,
                      const nlohmann::json& args, Reply reply) {
    const Command* found = find_command(command);
    if (!found) return false;

    if (found->runs_on == RunsOn::calling_thread) {
        // Args borrows found->name from the static table and args from the caller, both alive for
        // this synchronous call.
        reply(found->handler(states, Args(found->name, args)));
        return true;
    }

    // Only deferred commands need the runtime, so synchronous ones work even when it is not
    // managed.
    app::Runtime* runtime = states.get<app::Runtime>();
    if (!runtime) {
        // The name was known, so true is still returned and the failure goes through reply
        // instead.
        reply(std::unexpected(fmt::format("state not managed: {}", "Runtime")));
        return true;
    }
    // The registry outlives every task: it is kept until the process ends. These commands wait
    // on the account server or the keychain, so they get threads of their own and never hold
    // the workers that show reminders.
    runtime->spawn_blocking(
        [&states, found, args = nlohmann::json(args), reply = std::move(reply)] {
            // The capture copies args into its own JSON and moves reply in, because the caller's
            // args may be gone when the thread runs; Args then borrows that copy, and found points
            // into the static table.
            reply(found->handler(states, Args(found->name, args)));
        });
    // True means accepted; the reply arrives later from the blocking thread.
    return true;
}

}  // namespace tovira::commands
