/*
 * Keeps secrets in a map keyed by service and account, with every call under one mutex, and lets a
 * test script failures. fail_writes and fail_removes mark accounts whose later writes or removes
 * fail, put seeds items without going through those checks, and items returns a copy for
 * inspection.
 */
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "tokens/secret_backend.h"

namespace tovira::tokens {

// A secret store in memory, for tests: items by (service, account), with failures on demand.
class MemorySecretBackend : public SecretBackend {
  public:
    using Key = std::pair<std::string, std::string>;

    Result<std::string> read(const std::string& service, const std::string& account) override {
        std::lock_guard guard(mutex_);
        auto it = items_.find({service, account});
        if (it == items_.end()) return std::unexpected("no such item");
        return it->second;
    }

    Result<void> write(const std::string& service, const std::string& account,
                       const std::string& secret) override {
        std::lock_guard guard(mutex_);
        // Failures are keyed by account alone, whatever the service, and every failing account
        // reports the error of the latest fail_writes call.
        if (failing_writes_.contains(account)) return std::unexpected(write_error_);
        items_[{service, account}] = secret;
        return {};
    }

    Result<void> remove(const std::string& service, const std::string& account) override {
        std::lock_guard guard(mutex_);
        // The scripted failure is checked before existence, so a marked account fails with "cannot
        // delete" even when it has no item.
        if (failing_removes_.contains(account)) return std::unexpected("cannot delete");
        if (items_.erase({service, account}) == 0) return std::unexpected("no such item");
        return {};
    }

    // Makes every later write of `account` fail with `error`.
    void fail_writes(const std::string& account, std::string error) {
        std::lock_guard guard(mutex_);
        failing_writes_.insert(account);
        write_error_ = std::move(error);
    }

    void fail_removes(const std::string& account) {
        std::lock_guard guard(mutex_);
        failing_removes_.insert(account);
    }

    // A copy taken under the lock, so callers can inspect it while other threads keep writing.
    std::map<Key, std::string> items() const {
        std::lock_guard guard(mutex_);
        return items_;
    }

    void put(const std::string& service, const std::string& account, std::string secret) {
        std::lock_guard guard(mutex_);
        items_[{service, account}] = std::move(secret);
    }

  private:
    mutable std::mutex mutex_;
    std::map<Key, std::string> items_;
    std::set<std::string> failing_writes_;
    std::set<std::string> failing_removes_;
    std::string write_error_;
};

}  // namespace tovira::tokens
