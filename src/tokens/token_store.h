#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "tokens/secret_backend.h"

namespace tovira::tokens {

inline constexpr const char* kService = "com.tovira.app";
inline constexpr const char* kAccessAccount = "access_token";
inline constexpr const char* kRefreshAccount = "refresh_token";

struct Tokens {
    std::string access;
    std::string refresh;

    bool operator==(const Tokens&) const = default;
};

// The two sign-in tokens in the secret store. Keeps nothing itself: every call goes to the
// store. Cheap to copy; copies share the backend. No lock: calls block the calling thread.
class TokenStore {
  public:
    explicit TokenStore(std::shared_ptr<SecretBackend> backend, std::string service = kService)
        : backend_(std::move(backend)), service_(std::move(service)) {}

    // Both tokens, or none when either cannot be read (missing, unreadable, not UTF-8).
    std::optional<Tokens> load() const;

    // Writes the access token, then the refresh token; the first failure is the result and
    // nothing is rolled back.
    Result<void> store(const Tokens& tokens) const;

    // Writes the access token only.
    Result<void> replace_access(const std::string& access) const;

    // Deletes both items; failures are dropped.
    void clear() const;

  private:
    std::shared_ptr<SecretBackend> backend_;
    std::string service_;
};

}  // namespace tovira::tokens
