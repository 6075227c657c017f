#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

// How JSON values are named in argument errors, and the typed readers that use those names.
// The texts are the ones the pages see inside "invalid args ..." rejections.
namespace tovira {

// A finite, non-zero double as the shortest decimal digits that read back to it: the value is
// (negative ? -1 : 1) * 0.<digits> * 10^point.
struct ShortestDecimal {
    bool negative = false;
    std::string digits;
    int point = 0;
};
ShortestDecimal shortest_decimal(double value);

// "null", "boolean `true`", "integer `5`", "floating point `3.0`", "string \"abc\"",
// "sequence" or "map".
std::string describe_json_value(const nlohmann::json& value);

// "invalid type: {description}, expected {expected}".
std::string invalid_type_text(const nlohmann::json& value, std::string_view expected);

// The name under which the signed 64-bit integer type is expected: "i64".
inline constexpr std::string_view kExpectedI64 = "i64";
inline constexpr std::string_view kExpectedString = "a string";
inline constexpr std::string_view kExpectedBool = "a boolean";

// A JSON integer within the signed 64-bit range. A float (even 3.0) is a wrong type; an integer
// above the range fails with "invalid value: integer `...`, expected i64".
Result<std::int64_t> read_i64(const nlohmann::json& value);

// `true` or `false`, nothing else.
Result<bool> read_bool(const nlohmann::json& value);

// A JSON string, taken whole. Null is a wrong type here.
Result<std::string> read_string(const nlohmann::json& value);

}  // namespace tovira
