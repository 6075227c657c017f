/*
 * Parses version texts into numeric triples and runs the start-up check of the server's latest
 * version against the built-in one. parse reads up to three dot-separated pieces and leaves
 * missing pieces at zero. is_newer then relies on Triple's member-wise ordering, so "0.10.0" is
 * newer than "0.3.2".
 */
#include "version/update_check.h"

#include <array>
#include <utility>

#include "common/utf8.h"

namespace tovira::version {
namespace {

std::uint64_t read_piece(std::string_view piece) {
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : piece) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // This guards against overflow: a piece whose value would exceed UINT64_MAX reads as 0,
        // the same as a piece with a non-digit.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

Triple parse(std::string_view text) {
    text = utf8::trim_white_space(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    // When there is no suffix, find_first_of returns npos, and substr(0, npos) keeps the whole
    // text.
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
