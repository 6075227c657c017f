#include "version/update_check.h"

#include <array>
#include <utility>

namespace tovira::version {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `i` of well-formed or not UTF-8; a stray byte decodes to
// itself, which is never white space above 0x7F.
char32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > s.size()) n = 1;
    char32_t value = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) {
            length = 1;
            return c;
        }
        value = (value << 6) | (b(i + k) & 0x3F);
    }
    length = n;
    return value;
}

std::string_view trim_front(std::string_view s) {
    std::size_t length = 1;
    while (!s.empty() && is_white_space(decode(s, 0, length))) s.remove_prefix(length);
    return s;
}

std::string_view trim_back(std::string_view s) {
    while (!s.empty()) {
        // Step back to the start of the last code point.
        std::size_t start = s.size() - 1;
        while (start > 0 && s.size() - start < 4 &&
               (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        std::size_t length = 1;
        const char32_t c = decode(s, start, length);
        if (start + length != s.size() || !is_white_space(c)) break;
        s.remove_suffix(length);
    }
    return s;
}

std::uint64_t read_piece(std::string_view piece) {
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

Triple parse(std::string_view text) {
    text = trim_back(trim_front(text));
    while (text.starts_with('v')) text.remove_prefix(1);
    text = text.substr(0, text.find_first_of("-+"));

    std::array<std::uint64_t, 3> parts{};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const std::size_t dot = text.find('.');
        parts[index] = read_piece(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return Triple{parts[0], parts[1], parts[2]};
}

bool is_newer(std::string_view latest, std::string_view current) {
    return parse(current) < parse(latest);
}

void check_for_update(api::ApiClient api, UpdateState state, shell::EventEmitter& events) {
    auto configs = api.app_configs();
    if (!configs || !configs->showNotification || !is_newer(configs->latestVersion)) return;
    // A poisoned lock skips the store, not the event.
    (void)state.set(*configs);
    events.emit("update-available", write_app_configs_json(*configs));
}

}  // namespace tovira::version
