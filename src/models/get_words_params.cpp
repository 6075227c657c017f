/*
 * Builds GetWordsParams from request JSON given either as an object with named keys or as an array
 * of four positional elements. Values are read with the shared JSON readers, so error texts match
 * the other argument errors.
 */
#include <fmt/format.h>

#include "common/json_values.h"
#include "models/models.h"

namespace tovira::models {

namespace {

Result<std::optional<std::string>> read_search(const nlohmann::json& value) {
    // Null means no search. Any other non-string fails with read_string's wrong-type text.
    if (value.is_null()) return std::nullopt;
    auto text = read_string(value);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

Result<GetWordsParams> read_object(const nlohmann::json& value) {
    std::optional<std::int64_t> topic_id;
    std::optional<std::string> sort_field;
    std::optional<std::string> sort_direction;
    std::optional<std::string> search;

    // A JSON object keeps its keys sorted by bytes, so the first bad value is the one whose key
    // sorts first, and a bad value is found before a missing key.
    for (const auto& [key, item] : value.items()) {
        // Keys other than the four known ones are ignored.
        if (key == "topicId") {
            auto id = read_i64(item);
            if (!id) return std::unexpected(std::move(id.error()));
            topic_id = *id;
        } else if (key == "sortField" || key == "sortDirection") {
            auto text = read_string(item);
            if (!text) return std::unexpected(std::move(text.error()));
            (key == "sortField" ? sort_field : sort_direction) = std::move(*text);
        } else if (key == "search") {
            auto text = read_search(item);
            if (!text) return std::unexpected(std::move(text.error()));
            search = std::move(*text);
        }
    }
    // search may be missing. The three required fields are checked in this fixed order, so an
    // empty object reports topicId.
    if (!topic_id) return std::unexpected("missing field `topicId`");
    if (!sort_field) return std::unexpected("missing field `sortField`");
    if (!sort_direction) return std::unexpected("missing field `sortDirection`");
    return GetWordsParams{*topic_id, std::move(*sort_field), std::move(*sort_direction),
                          std::move(search)};
}

// The order is topicId, sortField, sortDirection, search. The fourth element is required but may
// be null. For example, [1,"word","asc"] fails with "invalid length 3, expected struct
// GetWordsParams with 4 elements".
Result<GetWordsParams> read_array(const nlohmann::json& value) {
    const std::size_t count = value.size();
    GetWordsParams params;
    // Elements are checked first to last; a short or long array is reported after them.
    if (count > 0) {
        auto id = read_i64(value[0]);
        if (!id) return std::unexpected(std::move(id.error()));
        params.topic_id = *id;
    }
    if (count > 1) {
        auto field = read_string(value[1]);
        if (!field) return std::unexpected(std::move(field.error()));
        params.sort_field = std::move(*field);
    }
    if (count > 2) {
        auto direction = read_string(value[2]);
        if (!direction) return std::unexpected(std::move(direction.error()));
        params.sort_direction = std::move(*direction);
    }
    if (count > 3) {
        auto search = read_search(value[3]);
        if (!search) return std::unexpected(std::move(search.error()));
        params.search = std::move(*search);
    }
    if (count < 4) {
        return std::unexpected(fmt::format(
            "invalid length {}, expected struct GetWordsParams with 4 elements", count));
    }
    // For example, [1,"word","asc",null,5] fails with "invalid length 5, expected fewer elements
    // in array".
    if (count > 4) {
        return std::unexpected(
            fmt::format("invalid length {}, expected fewer elements in array", count));
    }
    return params;
}

}  // namespace

Result<GetWordsParams> read_get_words_params(const nlohmann::json& value) {
    if (value.is_object()) return read_object(value);
    if (value.is_array()) return read_array(value);
    // For example, the value 5 gives "invalid type: integer `5`, expected struct GetWordsParams".
    return std::unexpected(invalid_type_text(value, "struct GetWordsParams"));
}

}  // namespace tovira::models
