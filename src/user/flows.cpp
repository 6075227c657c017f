#include "user/flows.h"

#include <fmt/format.h>

#include <utility>

namespace tovira::user {

std::string id_to_text(const nlohmann::json& id) {
    switch (id.type()) {
        case nlohmann::json::value_t::string:
            return id.get<std::string>();
        case nlohmann::json::value_t::number_integer:
            return std::to_string(id.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return std::to_string(id.get<std::uint64_t>());
        default:
            // nlohmann::json keeps object members ordered by key, compared bytewise.
            return id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

User user_from_profile(const api::MeUserData& profile) {
    return User{id_to_text(profile.id), profile.email, profile.role, profile.isEmailVerified};
}

Result<User> login(const api::ApiClient& api, const tokens::TokenStore& tokens,
                   const UserState& user, const std::string& email, const std::string& password) {
    auto signed_in = api.sign_in(email, password);
    if (!signed_in) return std::unexpected(api::to_page_text(signed_in.error()));

    if (auto stored = tokens.store({signed_in->accessToken, signed_in->refreshToken}); !stored) {
        return std::unexpected(fmt::format("KEYRING_ERROR: {}", stored.error()));
    }

    auto profile = api.me(signed_in->accessToken);
    if (!profile) return std::unexpected(api::to_page_text(profile.error()));

    User signed_in_user = user_from_profile(profile->userData);
    if (auto set = user.set(signed_in_user); !set) return std::unexpected(set.error());
    return signed_in_user;
}

Result<void> logout(const tokens::TokenStore& tokens, const UserState& user) {
    tokens.clear();
    return user.set(std::nullopt);
}

void restore_sign_in(api::ApiClient api, tokens::TokenStore tokens, UserState user,
                     shell::EventEmitter& events, std::ostream& errors) {
    // Read before any request, so a login or logout finishing meanwhile is noticed.
    const auto writes_before = user.writes();

    std::optional<User> outcome;
    if (auto stored = tokens.load()) {
        if (auto profile = api.me_with_refresh(tokens, *stored, errors)) {
            outcome = user_from_profile(profile->userData);
        }
    }
    // A poisoned lock skips the write, never the event.
    if (writes_before) (void)user.set_unless_written_since(std::move(outcome), *writes_before);
    events.emit("auth-state-changed", nullptr);
}

}  // namespace tovira::user
