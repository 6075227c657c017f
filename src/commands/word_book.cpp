/*
 * Runs each store call from db/store.h under one lock of the shared connection, so a command has
 * the store to itself for its whole call. with_connection turns a poisoned lock into the error
 * result and otherwise returns the store call's result as is.
 */
#include "commands/word_book.h"

#include "db/store.h"

namespace tovira::commands {

namespace {

// Locks the connection for one store call.
template <class Call>
auto with_connection(const app::DbState& state, Call call)
    -> decltype(call(std::declval<db::Connection&>())) {
    // Other commands and the reminder thread wait here; the lock is released only when db leaves
    // scope after call returns.
    auto db = state.connection->lock();
    // The return type is taken from call, so the poisoned-lock text fits whichever Result the
    // store call returns.
    if (!db) return std::unexpected(std::move(db.error()));
    return call(**db);
}

}  // namespace

Result<> add_word(const app::DbState& state, std::string_view word, std::string_view meaning,
                  std::string_view topic) {
    return with_connection(
        state, [&](db::Connection& db) { return db::add_word(db, word, meaning, topic); });
}

Result<std::vector<models::Word>> get_words(const app::DbState& state,
                                            const models::GetWordsParams& params) {
    return with_connection(state,
                           [&](db::Connection& db) { return db::get_words_by_topic(db, params); });
}

Result<std::vector<models::Topic>> get_topics(const app::DbState& state) {
    return with_connection(state, [](db::Connection& db) { return db::get_topics(db); });
}

Result<> update_word(const app::DbState& state, std::int64_t id, std::string_view word,
                     std::string_view meaning) {
    return with_connection(
        state, [&](db::Connection& db) { return db::update_word(db, id, word, meaning); });
}

Result<> delete_word(const app::DbState& state, std::int64_t id) {
    return with_connection(state, [&](db::Connection& db) { return db::delete_word(db, id); });
}

Result<bool> toggle_topic(const app::DbState& state, std::string_view topic) {
    return with_connection(state, [&](db::Connection& db) { return db::toggle_topic(db, topic); });
}

Result<models::Settings> get_settings(const app::DbState& state) {
    return with_connection(state, [](db::Connection& db) { return db::get_settings(db); });
}

Result<> update_settings(const app::DbState& state,
                         const scheduler::NotificationScheduler& scheduler,
                         std::int64_t interval_minutes, bool is_active) {
    return with_connection(state, [&](db::Connection& db) -> Result<> {
        auto saved = db::update_settings(db, interval_minutes, is_active);
        // wake runs before the lock is released at return; its result is dropped so the reply
        // reflects only the save.
        if (saved) (void)scheduler.wake();
        return saved;
    });
}

}  // namespace tovira::commands
