#pragma once

#include <string>

#include "common/result.h"

namespace tovira::tokens {

// A secret store addressed by service and account: the system keychain, or a double in tests.
// Implementations must be callable from several threads at once; each call may block.
class SecretBackend {
  public:
    virtual ~SecretBackend() = default;

    // The secret's bytes as stored; fails when there is no such item or the store cannot be
    // read.
    virtual Result<std::string> read(const std::string& service, const std::string& account) = 0;

    // Creates the item or replaces its secret. The error is the text the caller passes on.
    virtual Result<void> write(const std::string& service, const std::string& account,
                               const std::string& secret) = 0;

    // Deletes the item; a missing item may fail or not, callers drop the failure.
    virtual Result<void> remove(const std::string& service, const std::string& account) = 0;
};

}  // namespace tovira::tokens
