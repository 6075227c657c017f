#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Small UTF-8 helpers: validation with a precise error position, decoding for trimming.
namespace tovira::utf8 {

// Where a text stops being valid UTF-8. `error_len` is the length of the bad sequence (1 to 3)
// or none when the text ends in the middle of a sequence.
struct Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;
};

// None when `text` is valid UTF-8.
std::optional<Error> validate(std::string_view text);

// "invalid utf-8 sequence of 1 bytes from index 2" or "incomplete utf-8 byte sequence from
// index 2".
std::string describe(const Error& error);

// Length (1 to 4) of the valid sequence at `pos`, or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view text, std::size_t pos);

// The code point of the valid sequence of `length` bytes at `pos`.
char32_t decode(std::string_view text, std::size_t pos, std::size_t length);

// Unicode White_Space.
bool is_white_space(char32_t c);

// `text` without White_Space at either end.
std::string_view trim_white_space(std::string_view text);

// `text` as valid UTF-8, each maximal ill-formed sequence replaced by U+FFFD.
std::string to_valid_lossy(std::string_view text);

}  // namespace tovira::utf8


#include <string>
#include <string_view>

namespace tovira {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace tovira
