#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"

// The records of the word book, their JSON replies and the word-list query reader.
namespace tovira::models {

// One entry of the word book. Field order is the order of the SELECT columns and of the JSON keys.
struct Word {
    std::int64_t id = 0;
    std::string word;
    std::string meaning;
    std::string topic;
    std::int64_t times_shown = 0;
    std::optional<std::string> last_shown;
    std::string created_at;

    bool operator==(const Word&) const = default;
};

struct Topic {
    std::int64_t id = 0;
    std::string topic;
    bool is_active = false;

    bool operator==(const Topic&) const = default;
};

struct Settings {
    std::int64_t id = 0;
    std::int64_t interval_minutes = 0;
    bool is_active = false;

    bool operator==(const Settings&) const = default;
};

// The word-list query as the pages send it (`topicId`, `sortField`, `sortDirection`, `search`).
struct GetWordsParams {
    std::int64_t topic_id = 0;
    std::string sort_field;
    std::string sort_direction;
    std::optional<std::string> search;

    bool operator==(const GetWordsParams&) const = default;
};

// Compact JSON, snake_case keys in field order. The writers append to `out` and cannot fail;
// texts that are not valid UTF-8 are written with U+FFFD in place of the bad bytes.
void write_word_json(std::string& out, const Word& word);
void write_topic_json(std::string& out, const Topic& topic);
void write_settings_json(std::string& out, const Settings& settings);

// JSON arrays in the given order; an empty list is "[]".
void write_words_json(std::string& out, std::span<const Word> words);
void write_topics_json(std::string& out, std::span<const Topic> topics);

// Convenience forms returning a new string.
std::string word_json(const Word& word);
std::string topic_json(const Topic& topic);
std::string settings_json(const Settings& settings);
std::string words_json(std::span<const Word> words);
std::string topics_json(std::span<const Topic> topics);

// Reads the `params` argument of `get_words`: an object with camelCase keys or an array of four
// elements. The error text is the bare detail, e.g. "missing field `sortField`"; the dispatcher
// wraps it.
Result<GetWordsParams> read_get_words_params(const nlohmann::json& value);

}  // namespace tovira::models
