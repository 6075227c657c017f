/*
 * Implements the user JSON writer and UserState's accessors. Each accessor holds the shared lock
 * for its whole body and returns a poisoned lock's error unchanged. set increments the write
 * counter on every call. set_unless_written_since only compares against that counter and never
 * increments it, so a restore write cannot make a later conditional write fail.
 */
#include "user/user.h"

#include <utility>

namespace tovira::user {

nlohmann::ordered_json write_user_json(const User& user) {
    return nlohmann::ordered_json{
        {"id", user.id},
        {"email", user.email},
        {"role", user.role},
        {"isEmailVerified", user.isEmailVerified},
    };
}

Result<std::optional<User>> UserState::get() const {
    auto lock = value_->lock();
    if (!lock) return std::unexpected(lock.error());
    return (*lock)->user;
}

Result<void> UserState::set(std::optional<User> user) const {
    auto lock = value_->lock();
    if (!lock) return std::unexpected(lock.error());
    (*lock)->user = std::move(user);
    ++(*lock)->writes;
    return {};
}

Result<std::uint64_t> UserState::writes() const {
    auto lock = value_->lock();
    if (!lock) return std::unexpected(lock.error());
    return (*lock)->writes;
}

Result<bool> UserState::set_unless_written_since(std::optional<User> user,
                                                 std::uint64_t writes) const {
    auto lock = value_->lock();
    if (!lock) return std::unexpected(lock.error());
    if ((*lock)->writes != writes) return false;
    (*lock)->user = std::move(user);
    return true;
}

}  // namespace tovira::user
