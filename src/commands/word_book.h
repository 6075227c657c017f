#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "app/states.h"
#include "common/result.h"
#include "models/models.h"
#include "scheduler/scheduler.h"

// The word-book commands: each locks the connection, makes one store call and hands back the
// store's result or error text unchanged. A poisoned connection fails them all with
// "poisoned lock: another task failed inside". They run on the calling thread.
namespace tovira::commands {

Result<> add_word(const app::DbState& state, std::string_view word, std::string_view meaning,
                  std::string_view topic);

Result<std::vector<models::Word>> get_words(const app::DbState& state,
                                            const models::GetWordsParams& params);

Result<std::vector<models::Topic>> get_topics(const app::DbState& state);

Result<> update_word(const app::DbState& state, std::int64_t id, std::string_view word,
                     std::string_view meaning);

Result<> delete_word(const app::DbState& state, std::int64_t id);

// Whether a topic of that name existed (and was flipped).
Result<bool> toggle_topic(const app::DbState& state, std::string_view topic);

Result<models::Settings> get_settings(const app::DbState& state);

// After a successful save, wakes the reminder thread while the connection is still held, so the
// thread re-reads only the values just saved. A thread that has ended is no error.
Result<> update_settings(const app::DbState& state,
                         const scheduler::NotificationScheduler& scheduler,
                         std::int64_t interval_minutes, bool is_active);

}  // namespace tovira::commands
