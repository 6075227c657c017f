#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/guarded.h"
#include "common/result.h"

namespace tovira::user {

// The signed-in user as the pages see it.
struct User {
    std::string id;
    std::string email;
    std::string role;
    bool isEmailVerified = false;

    bool operator==(const User&) const = default;
};

// {"id","email","role","isEmailVerified"} in this order and nothing else (an ordered_json
// keeps that order; a plain nlohmann::json would sort the keys).
nlohmann::ordered_json write_user_json(const User& user);

// What UserState guards. `writes` counts the writes made by login and logout, so the start-up
// restore can tell that one of them happened while it was waiting on the server.
struct SignedIn {
    std::optional<User> user;
    std::uint64_t writes = 0;
};

// Shared, mutex-guarded optional User; copies share the one value. Starts empty.
class UserState {
  public:
    UserState() : value_(std::make_shared<Guarded<SignedIn>>()) {}

    // A copy of the signed-in user, or none. Fails only on a poisoned lock.
    Result<std::optional<User>> get() const;

    // Replaces the user (login, logout). Fails only on a poisoned lock.
    Result<void> set(std::optional<User> user) const;

    // The number of set() calls so far; the restore reads it when it begins.
    Result<std::uint64_t> writes() const;

    // Replaces the user unless a set() happened after `writes` was read. Returns whether it
    // wrote. Fails only on a poisoned lock.
    Result<bool> set_unless_written_since(std::optional<User> user, std::uint64_t writes) const;

    // The guarded value itself, for callers that need the lock (and for tests that poison it).
    Guarded<SignedIn>& guarded() const { return *value_; }

  private:
    std::shared_ptr<Guarded<SignedIn>> value_;
};

}  // namespace tovira::user
