/*
 * Converts JSON values into typed results and, on failure, into text that describes what was
 * found, such as invalid type: boolean `true`, expected …. describe_json_value renders each JSON
 * kind, using format_float for doubles and quote for strings; format_float takes its digits and
 * decimal position from shortest_decimal. The read_ functions accept only the matching JSON kind.
 */
#include "common/json_values.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "common/utf8.h"

namespace tovira {

// to_chars without a precision gives the shortest scientific form that reads back exactly, e.g.
// 1234.5 as 1.2345e+03: dropping the point leaves digits 12345, and exponent 3 gives point 4, the
// number of digits before the decimal point.
ShortestDecimal shortest_decimal(double value) {
    char buffer[64];
    const auto written = std::to_chars(std::begin(buffer), std::end(buffer), std::fabs(value),
                                       std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    ShortestDecimal out;
    out.negative = std::signbit(value);
    const auto e = scientific.find('e');
    for (char c : scientific.substr(0, e)) {
        if (c != '.') out.digits += c;
    }
    const std::string_view exponent = scientific.substr(e + 1);
    int exponent10 = 0;
    // from_chars rejects a leading '+' but parses '-', so only '+' is skipped; e-07 gives -7 and
    // thus point -6.
    std::from_chars(exponent.data() + (exponent.front() == '+' ? 1 : 0),
                    exponent.data() + exponent.size(), exponent10);
    out.point = exponent10 + 1;
    return out;
}

namespace {

// Shortest digits that read back as the same double, written out in full without an exponent
// and always with a decimal point: 3.0, 0.001, 10000000000000000.0, 0.00000015,
// 18446744073709552000.0.
std::string format_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string out;
    if (std::signbit(value)) out += '-';
    // Both zeros are written directly; -0.0 keeps the sign added above.
    if (value == 0) return out + "0.0";

    const auto decimal = shortest_decimal(value);
    const std::string& digits = decimal.digits;
    const int kk = decimal.point;  // 10^(kk-1) <= |value| < 10^kk
    const int length = static_cast<int>(digits.size());
    // Values below 1: zeros go between the point and the digits, e.g. digits 15 with point -6 give
    // 0.00000015.
    if (kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else if (kk >= length) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - length), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    }
    return out;
}

// Characters shown as \u{...} inside a quoted text: controls, separators, invisible format
// characters and combining marks, so that the text reads unambiguously.
bool shown_as_code(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || (c >= 0x0300 && c <= 0x036F) ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF ||
           (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB);
}

// The text in double quotes, with quotes, backslashes and invisible characters escaped.
std::string quote(std::string_view text) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = utf8::sequence_length(text, pos);
        // A byte that sequence_length does not accept becomes one replacement escape and the loop
        // advances a single byte, so each bad byte shows separately.
        if (length == 0) {
            out += "\\u{fffd}";
            ++pos;
            continue;
        }
        const char32_t c = utf8::decode(text, pos, length);
        // Tab, CR, LF and NUL get short escapes here before shown_as_code could catch them as
        // controls.
        switch (c) {
            case U'\t':
                out += "\\t";
                break;
            case U'\r':
                out += "\\r";
                break;
            case U'\n':
                out += "\\n";
                break;
            case U'\\':
                out += "\\\\";
                break;
            case U'"':
                out += "\\\"";
                break;
            case U'\0':
                out += "\\0";
                break;
            default:
                if (shown_as_code(c)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
                } else {
                    // Visible characters keep their original bytes.
                    out.append(text.substr(pos, length));
                }
        }
        pos += length;
    }
    out += '"';
    return out;
}

}  // namespace

std::string describe_json_value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
        case Type::null:
        case Type::discarded:
            return "null";
        case Type::boolean:
            return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Type::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        // Integers above the signed range arrive as number_unsigned and are printed from uint64 to
        // keep their value.
        case Type::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Type::number_float:
            return fmt::format("floating point `{}`", format_float(value.get<double>()));
        case Type::string:
            return "string " + quote(value.get_ref<const std::string&>());
        case Type::array:
            return "sequence";
        case Type::object:
            return "map";
        case Type::binary:
            return "byte array";
    }
    return "null";
}

std::string invalid_type_text(const nlohmann::json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

Result<std::int64_t> read_i64(const nlohmann::json& value) {
    if (value.is_number_integer()) {
        // is_number_integer also holds for unsigned numbers, so they are checked first and limited
        // to the int64 maximum; 9223372036854775808 is refused as an invalid value, not an invalid
        // type.
        if (value.is_number_unsigned()) {
            const auto n = value.get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected(
                    fmt::format("invalid value: integer `{}`, expected {}", n, kExpectedI64));
            }
            return static_cast<std::int64_t>(n);
        }
        return value.get<std::int64_t>();
    }
    // Floats are refused even when whole: 3.0 gives invalid type: floating point `3.0`.
    return std::unexpected(invalid_type_text(value, kExpectedI64));
}

Result<bool> read_bool(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    return std::unexpected(invalid_type_text(value, kExpectedBool));
}

Result<std::string> read_string(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    return std::unexpected(invalid_type_text(value, kExpectedString));
}

}  // namespace tovira
