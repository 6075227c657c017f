#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovira::shell {

// The application's shared states, one value per type, kept for the life of the registry.
// States are managed during setup and then looked up by type from any thread; nothing is ever
// replaced or removed, so a pointer returned by get() stays valid as long as the registry.
class StateRegistry {
  public:
    StateRegistry() = default;
    StateRegistry(const StateRegistry&) = delete;
    StateRegistry& operator=(const StateRegistry&) = delete;

    // Releases the states newest first, each outside the lock: a state managed after the ones
    // it uses (a task runtime that waits for its tasks) goes while those are still in place,
    // and its tasks may still look states up meanwhile.
    ~StateRegistry() {
        for (;;) {
            std::shared_ptr<void> last;
            {
                std::unique_lock lock(mutex_);
                if (kept_.empty()) return;
                by_type_.erase(kept_.back().first);
                last = std::move(kept_.back().second);
                kept_.pop_back();
            }
        }
    }

    // Keeps `value` as the state of type T. False, leaving the first value in place, when a
    // state of that type is already managed.
    template <class T>
    bool manage(T value) {
        const std::type_index type(typeid(T));
        std::unique_lock lock(mutex_);
        if (by_type_.contains(type)) return false;
        auto state = std::make_shared<T>(std::move(value));
        kept_.reserve(kept_.size() + 1);
        by_type_.emplace(type, state.get());
        kept_.emplace_back(type, std::move(state));
        return true;
    }

    // The state of type T, or nullptr when none was managed.
    template <class T>
    T* get() const {
        std::shared_lock lock(mutex_);
        const auto found = by_type_.find(std::type_index(typeid(T)));
        if (found == by_type_.end()) return nullptr;
        return static_cast<T*>(found->second);
    }

  private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, void*> by_type_;
    // In the order managed; shared_ptr<void> keeps the deleter of the real type.
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> kept_;
};

}  // namespace tovira::shell
