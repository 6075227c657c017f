#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

// A point in the store's history: how many sign-ins (`store`) and sign-outs (`clear`) were
// written before it.
struct Mark {
    std::uint64_t changes = 0;
};

// The two sign-in tokens in the secret store. Keeps no tokens itself: every call goes to the
// store. Cheap to copy; copies share the backend and one lock, under which each operation runs
// whole, so the two items of one operation never interleave with another's. Calls block the
// calling thread.
class TokenStore {
  public:
    explicit TokenStore(std::shared_ptr<SecretBackend> backend, std::string service = kService)
        : backend_(std::move(backend)),
          service_(std::move(service)),
          shared_(std::make_shared<Shared>()) {}

    // Both tokens, or none when either cannot be read (missing, unreadable, not UTF-8).
    std::optional<Tokens> load() const;

    // `load`, and the point in the store's history it read at, for writes that must not land
    // once a sign-in or sign-out has been written after it.
    std::pair<std::optional<Tokens>, Mark> load_marked() const;

    // A sign-in: writes the access token, then the refresh token; the first failure is the
    // result and nothing is rolled back.
    Result<void> store(const Tokens& tokens) const;

    // Writes the access token only.
    Result<void> replace_access(const std::string& access) const;

    // A sign-out: deletes both items; failures are dropped.
    void clear() const;

    // Whether a sign-in or sign-out was written after `since`.
    bool changed_since(Mark since) const;

    // `replace_access` and `clear`, unless a sign-in or sign-out was written after `since`: then
    // they touch nothing. They say whether they wrote.
    Result<bool> replace_access_unless_changed(const std::string& access, Mark since) const;
    bool clear_unless_changed(Mark since) const;

    // Runs `write` unless a sign-in or sign-out was written after `since`, with the store
    // locked, so that none can be written between the test and `write`. `write` must not call
    // this store. Says whether it ran.
    template <class Write>
    bool run_unless_changed(Mark since, Write&& write) const {
        std::lock_guard lock(shared_->mutex);
        if (shared_->changes != since.changes) return false;
        std::forward<Write>(write)();
        return true;
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::uint64_t changes = 0;
    };

    std::optional<Tokens> read_both() const;
    void delete_both() const;

    std::shared_ptr<SecretBackend> backend_;
    std::string service_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace tovira::tokens
