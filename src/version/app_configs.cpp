/*
 * Writes AppConfigs as JSON and implements UpdateState's get and set. Each holds the shared lock
 * for the whole step and returns a poisoned lock's error unchanged; get copies the optional out
 * while the lock is held.
 */
#include "version/app_configs.h"

#include <utility>

namespace tovira::version {

nlohmann::ordered_json write_app_configs_json(const AppConfigs& configs) {
    return nlohmann::ordered_json{
        {"latestVersion", configs.latestVersion},
        {"showNotification", configs.showNotification},
    };
}

Result<std::optional<AppConfigs>> UpdateState::get() const {
    auto lock = value_->lock();
    if (!lock) return std::unexpected(lock.error());
    return **lock;
}

Result<void> UpdateState::set(AppConfigs configs) const {
    auto lock = value_->lock();
    if (!lock) return std::unexpected(lock.error());
    **lock = std::move(configs);
    return {};
}

}  // namespace tovira::version
