#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/guarded.h"
#include "common/result.h"

namespace tovira::version {

// The server's application configuration: the newest version and whether to announce it.
struct AppConfigs {
    std::string latestVersion;
    bool showNotification = false;

    bool operator==(const AppConfigs&) const = default;
};

// {"latestVersion","showNotification"} in this order and nothing else.
nlohmann::ordered_json write_app_configs_json(const AppConfigs& configs);

// Shared, mutex-guarded optional AppConfigs: the pending update notice. Copies share the one
// value. Starts empty and is never cleared.
class UpdateState {
  public:
    UpdateState() : value_(std::make_shared<Guarded<std::optional<AppConfigs>>>()) {}

    // A copy of the pending notice, or none. Fails only on a poisoned lock.
    Result<std::optional<AppConfigs>> get() const;

    // Stores the notice. Fails only on a poisoned lock.
    Result<void> set(AppConfigs configs) const;

    Guarded<std::optional<AppConfigs>>& guarded() const { return *value_; }

  private:
    std::shared_ptr<Guarded<std::optional<AppConfigs>>> value_;
};

}  // namespace tovira::version
