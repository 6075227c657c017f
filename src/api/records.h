#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "version/app_configs.h"

namespace tovira::api {

// Payload of the sign-in reply.
struct SignInData {
    std::string accessToken;
    std::string refreshToken;
};

// Payload of the refresh-token reply.
struct RefreshData {
    std::string accessToken;
};

// The user inside the profile reply. `id` may be any JSON value; the signed-in user turns it
// into text.
struct MeUserData {
    nlohmann::json id;
    std::string email;
    std::string role;
    bool isEmailVerified = false;
};

// Payload of the profile reply.
struct MeData {
    MeUserData userData;
};

using version::AppConfigs;

// The wrapper of every success reply.
template <class T>
struct Envelope {
    bool success = false;
    std::optional<std::string> message;
    std::optional<T> data;
};

// Strict readers of a whole reply body: exactly one JSON value (object or array form), known
// members once each and of their type, unknown members skipped, required members present.
// The error text carries no detail anyone relies on.
Result<Envelope<SignInData>> read_sign_in_envelope(std::string_view body);
Result<Envelope<RefreshData>> read_refresh_envelope(std::string_view body);
Result<Envelope<MeData>> read_me_envelope(std::string_view body);
Result<Envelope<AppConfigs>> read_app_configs_envelope(std::string_view body);

// The string member "message" of a JSON object body, or none.
std::optional<std::string> parse_message(std::string_view body);

}  // namespace tovira::api
