#pragma once

#include <optional>

#include "common/result.h"
#include "user/user.h"
#include "version/app_configs.h"

// What the account side keeps in memory, copied out under its lock. Both fail only on a
// poisoned lock.
namespace tovira::commands {

Result<std::optional<user::User>> get_user_data(const user::UserState& state);

Result<std::optional<version::AppConfigs>> get_pending_update(const version::UpdateState& state);

}  // namespace tovira::commands
