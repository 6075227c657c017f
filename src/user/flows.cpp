#include "user/flows.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "common/json_values.h"

namespace tovira::user {

namespace {

// The shortest digits that read back to the same value, laid out as the JSON writer lays out
// a number (fixed between 1e-4 and 1e15, else one digit before the point), with the exponent
// written plainly: "1e20" and "1e-5", not "1e+20" and "1e-05". nlohmann's own writer is not
// used: its digits are not always the shortest (1e23 comes out as 9.999999999999999e22).
std::string float_text(double value) {
    const auto decimal = shortest_decimal(value);
    const std::string& digits = decimal.digits;
    std::string out = decimal.negative ? "-" : "";
    // The value is 0.<digits> times ten to the power `point`.
    const int length = static_cast<int>(digits.size());
    const int point = decimal.point;
    if (length <= point && point <= 15) {
        out += digits + std::string(static_cast<std::size_t>(point - length), '0') + ".0";
    } else if (0 < point && point <= 15) {
        out += digits.substr(0, static_cast<std::size_t>(point)) + '.' +
               digits.substr(static_cast<std::size_t>(point));
    } else if (-4 < point && point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) out += '.' + digits.substr(1);
        out += 'e' + std::to_string(point - 1);
    }
    return out;
}

// Compact JSON, object members in key order (nlohmann::json keeps them ordered bytewise),
// numbers with fractions or exponents as float_text writes them.
void write_compact(const nlohmann::json& value, std::string& out) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_float:
            out += float_text(value.get<double>());
            return;
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!std::exchange(first, false)) out += ',';
                write_compact(item, out);
            }
            out += ']';
            return;
        }
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!std::exchange(first, false)) out += ',';
                write_compact(key, out);
                out += ':';
                write_compact(item, out);
            }
            out += '}';
            return;
        }
        default:
            out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace

std::string id_to_text(const nlohmann::json& id) {
    switch (id.type()) {
        case nlohmann::json::value_t::string:
            return id.get<std::string>();
        case nlohmann::json::value_t::number_integer:
            return std::to_string(id.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned:
            return std::to_string(id.get<std::uint64_t>());
        default: {
            std::string out;
            write_compact(id, out);
            return out;
        }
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
    const auto [stored, since] = tokens.load_marked();

    std::optional<User> outcome;
    if (stored) {
        if (auto profile = api.me_with_refresh(tokens, *stored, since, errors)) {
            outcome = user_from_profile(profile->userData);
        }
    }
    // A sign-in whose profile request failed wrote the keychain but not the user; the restored
    // user would not match the stored tokens then either. The test and the write run with the
    // token store locked, so no sign-in or sign-out lands between them (the user's lock is only
    // ever taken inside the store's, never the other way round). A poisoned lock skips the
    // write, never the event.
    if (writes_before) {
        tokens.run_unless_changed(since, [&] {
            (void)user.set_unless_written_since(std::move(outcome), *writes_before);
        });
    }
    events.emit("auth-state-changed", nullptr);
}

}  // namespace tovira::user
