#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>

namespace tovira::shell {

// The application's shared states, one value per type, kept for the life of the registry.
// States are managed during setup and then looked up by type from any thread; nothing is ever
// replaced or removed, so a pointer returned by get() stays valid as long as the registry.
class StateRegistry {
  public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;

    // Keeps `value` as the state of type T. False, leaving the first value in place, when a
    // state of that type is already managed.
    template <class T>
    bool manage(T value) {
        std::unique_lock lock(mutex_);
        auto [slot, inserted] = states_.try_emplace(std::type_index(typeid(T)));
        if (!inserted) return false;
        slot->second = std::make_shared<T>(std::move(value));
        return true;
    }

    // The state of type T, or nullptr when none was managed.
    template <class T>
    T* get() const {
        std::shared_lock lock(mutex_);
        const auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end()) return nullptr;
        return static_cast<T*>(found->second.get());
    }

  private:
    mutable std::shared_mutex mutex_;
    // shared_ptr<void> keeps the deleter of the real type.
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tovira::shell
