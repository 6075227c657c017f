#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"
#include "models/models.h"

namespace tovira::commands {

// Reads one command's arguments by key, in the order the command asks for them. Every failure
// is the page's rejection text: "invalid args `{key}` for command `{command}`: {detail}".
class Args {
  public:
    Args(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

    Result<std::string> string(std::string_view key) const;
    Result<std::int64_t> i64(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<models::GetWordsParams> get_words_params(std::string_view key) const;

  private:
    // The value under `key`, or the wrapped missing-key (or bytes payload) text.
    Result<const nlohmann::json*> value(std::string_view key) const;
    std::string wrap(std::string_view key, std::string_view detail) const;

    template <class T, class Read>
    Result<T> read(std::string_view key, Read reader) const;

    std::string_view command_;
    const nlohmann::json& args_;
};

}  // namespace tovira::commands
