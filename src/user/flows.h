#pragma once

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "api/client.h"
#include "common/result.h"
#include "shell/events.h"
#include "tokens/token_store.h"
#include "user/user.h"

namespace tovira::user {

// The profile's id as text: a string as is, an integer as its digits, any other number as the
// JSON writer writes it, anything else as compact JSON with object keys in byte order.
std::string id_to_text(const nlohmann::json& id);

User user_from_profile(const api::MeUserData& profile);

// Work of the `login` command (blocking; runs on a runtime worker): sign in, store both tokens,
// fetch the profile, remember the user. The error is the text the page's call rejects with.
Result<User> login(const api::ApiClient& api, const tokens::TokenStore& tokens,
                   const UserState& user, const std::string& email, const std::string& password);

// Work of the `logout` command: delete both tokens (failures dropped) and forget the user.
Result<void> logout(const tokens::TokenStore& tokens, const UserState& user);

// The start-up sign-in restore (a detached task on the runtime): reads the stored tokens,
// fetches the profile (refreshing the access token once if refused), sets the user, then emits
// "auth-state-changed" with null exactly once. A login or logout that wrote the user or the
// keychain while the restore was waiting wins: the restore then leaves both alone. The one
// line it may write goes to `errors`.
void restore_sign_in(api::ApiClient api, tokens::TokenStore tokens, UserState user,
                     shell::EventEmitter& events, std::ostream& errors = std::cerr);

}  // namespace tovira::user
