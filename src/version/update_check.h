#pragma once

#include <compare>
#include <cstdint>
#include <string_view>

#include "api/client.h"
#include "shell/events.h"
#include "version/app_configs.h"

namespace tovira::version {

// The version this program is; the server's announcement is compared against it.
inline constexpr std::string_view kBuiltInVersion = "0.3.2";

struct Triple {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    auto operator<=>(const Triple&) const = default;
};

// Lenient reading of a version text; never fails. Trims white space, drops leading lowercase
// "v"s and any "-" or "+" suffix; a piece that is not a plain decimal number reads as 0.
Triple parse(std::string_view text);

// Whether `latest` names a newer version than `current`.
bool is_newer(std::string_view latest, std::string_view current = kBuiltInVersion);

// The start-up update check (a detached task on the runtime): asks the server for its
// configuration and, when it announces a newer version and asks for a notice, stores it in
// `state` and then emits "update-available" with it. Every failure is silent.
void check_for_update(api::ApiClient api, UpdateState state, shell::EventEmitter& events);

}  // namespace tovira::version
