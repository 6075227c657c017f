#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tovira::app {

// The task runtime: a pool of worker threads for detached tasks (account flows, start-up
// tasks). Copies are handles on the same pool. When the last handle goes, the pool waits for
// the tasks already spawned, so never let a task hold a handle on its own runtime.
class Runtime {
  public:
    // `threads` 0 means one per hardware thread (at least two).
    explicit Runtime(std::size_t threads = 0);

    // Runs `task` on a worker; returns at once. A task that ends by an exception ends quietly
    // (any lock it held is poisoned on the way out).
    void spawn(std::function<void()> task) const;

  private:
    struct Pool;
    std::shared_ptr<Pool> pool_;
};

}  // namespace tovira::app
