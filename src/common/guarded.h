#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "common/result.h"

namespace tovira {

inline constexpr const char* kPoisonedLock = "poisoned lock: another task failed inside";

// A value behind a mutex that "poisons": when a holder leaves its critical section by an
// exception, the value may be half-changed, so every later lock fails for good.
template <class T>
class Guarded {
  public:
    class Lock {
      public:
        Lock(Lock&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        Lock& operator=(Lock&&) = delete;

        ~Lock() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_.store(true, std::memory_order_relaxed);
            }
        }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

      private:
        friend class Guarded;
        explicit Lock(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // Blocks until the mutex is free; fails (with the lock already released) when poisoned.
    Result<Lock> lock() {
        Lock held(*this);
        if (poisoned_.load(std::memory_order_relaxed)) {
            return std::unexpected(kPoisonedLock);
        }
        return held;
    }

    bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace tovira
