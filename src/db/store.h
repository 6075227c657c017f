#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "db/connection.h"
#include "models/models.h"

// Every read and write of the word book. The caller holds the connection's mutex for the whole
// call. Errors are SQLite's message, "Query returned no rows", or a column-type text when a row
// does not fit its record.
namespace tovira::db {

// The schema script run at every start; idempotent.
extern const std::string_view kSchemaScript;

// Creates the tables and the seed settings row if missing.
Result<> init(Connection& db);

// Creates the topic (inactive) if it is new, then inserts the word.
Result<> add_word(Connection& db, std::string_view word, std::string_view meaning,
                  std::string_view topic);

// The words of the topic with id `params.topic_id`, filtered by the trimmed search text and sorted.
Result<std::vector<models::Word>> get_words_by_topic(Connection& db,
                                                     const models::GetWordsParams& params);

// Every topic, ordered by name.
Result<std::vector<models::Topic>> get_topics(Connection& db);

Result<> update_word(Connection& db, std::int64_t id, std::string_view word,
                     std::string_view meaning);

Result<> delete_word(Connection& db, std::int64_t id);

// Flips the topic's flag; true when a topic of that name exists.
Result<bool> toggle_topic(Connection& db, std::string_view topic);

Result<models::Settings> get_settings(Connection& db);

Result<> update_settings(Connection& db, std::int64_t interval_minutes, bool is_active);

// A uniformly random word of an active topic, or none.
Result<std::optional<models::Word>> get_random_word(Connection& db);

// Counts one draw of the word and stamps its last-shown time.
Result<> update_word_shown(Connection& db, std::int64_t id);

}  // namespace tovira::db
