/*
 * Forwarders that return each account state's get() result unchanged, lock failure included, to
 * the command table.
 */
#include "commands/account_queries.h"

namespace tovira::commands {

Result<std::optional<user::User>> get_user_data(const user::UserState& state) {
    return state.get();
}

Result<std::optional<version::AppConfigs>> get_pending_update(const version::UpdateState& state) {
    return state.get();
}

}  // namespace tovira::commands
