#pragma once

#include "tokens/secret_backend.h"

namespace tovira::platform {

// Items of the user's default collection in the Secret Service (GNOME Keyring, KWallet),
// addressed by the attributes "service" and "account". Every call opens its own connection
// work and blocks until the service answers; safe from any thread.
class SecretServiceBackend : public tokens::SecretBackend {
  public:
    Result<std::string> read(const std::string& service, const std::string& account) override;
    Result<void> write(const std::string& service, const std::string& account,
                       const std::string& secret) override;
    Result<void> remove(const std::string& service, const std::string& account) override;
};

}  // namespace tovira::platform
