/*
 * Looks up one command argument by key and converts it with a reader from json_values or models.
 * value() finds the raw JSON, read() runs the reader on it, and both kinds of failure go through
 * wrap, so the page's text always names the key and the command.
 */
#include "commands/args.h"

#include <fmt/format.h>

#include "common/json_values.h"

namespace tovira::commands {

std::string Args::wrap(std::string_view key, std::string_view detail) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, detail);
}

Result<const nlohmann::json*> Args::value(std::string_view key) const {
    // A bytes payload has no keys, so every lookup on it fails before the object check.
    if (args_.is_binary()) {
        return std::unexpected(
            wrap(key, fmt::format("command {} expected a value for key {} but the IPC call used a "
                                  "bytes payload",
                                  command_, key)));
    }
    // Any other non-object payload (null, array, scalar) falls through to the missing-key text.
    if (args_.is_object()) {
        const auto found = args_.find(key);
        if (found != args_.end()) return &*found;
    }
    return std::unexpected(
        wrap(key, fmt::format("command {} missing required key {}", command_, key)));
}

template <class T, class Read>
Result<T> Args::read(std::string_view key, Read reader) const {
    auto found = value(key);
    // The lookup error is already wrapped and passes on as is; only the reader's error is wrapped
    // here, so each text carries the prefix once.
    if (!found) return std::unexpected(std::move(found.error()));
    auto read = reader(**found);
    if (!read) return std::unexpected(wrap(key, read.error()));
    return std::move(*read);
}

Result<std::string> Args::string(std::string_view key) const {
    return read<std::string>(key, read_string);
}

Result<std::int64_t> Args::i64(std::string_view key) const {
    return read<std::int64_t>(key, read_i64);
}

Result<bool> Args::boolean(std::string_view key) const { return read<bool>(key, read_bool); }

Result<models::GetWordsParams> Args::get_words_params(std::string_view key) const {
    return read<models::GetWordsParams>(key, models::read_get_words_params);
}

}  // namespace tovira::commands
