#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "shell/notifier.h"

namespace tovira::app {

// The task runtime: a pool of worker threads for short detached tasks (showing a
// notification), and threads of their own for tasks that block (account flows, start-up
// tasks). Copies are handles on the same pool. When the last handle goes, the pool waits for
// the tasks already spawned, so never let a task hold a handle on its own runtime.
class Runtime {
  public:
    // `threads` 0 means one per hardware thread (at least two).
    explicit Runtime(std::size_t threads = 0);

    // Runs `task` on a worker; returns at once. A task that ends by an exception ends quietly
    // (any lock it held is poisoned on the way out).
    void spawn(std::function<void()> task) const;

    // Like `spawn`, for a task that may block for long (a server request, a keychain call): it
    // runs on a thread of its own, outside the workers, so it cannot hold up the tasks that
    // show reminders or run commands. Idle threads are reused; at most
    // kMaxBlockingThreads run at once, later tasks wait for one of them.
    void spawn_blocking(std::function<void()> task) const;

    static constexpr std::size_t kMaxBlockingThreads = 64;

  private:
    struct Pool;
    std::shared_ptr<Pool> pool_;
};

// Hands each notification to the task runtime and returns at once: showing one is a call to
// the desktop's notification service, which the reminder thread must not wait for.
class RuntimeNotifier final : public shell::Notifier {
  public:
    RuntimeNotifier(std::shared_ptr<shell::Notifier> shows, Runtime runtime)
        : shows_(std::move(shows)), runtime_(std::move(runtime)) {}

    void show(const std::string& title, const std::string& body) override;

  private:
    std::shared_ptr<shell::Notifier> shows_;
    Runtime runtime_;
};

}  // namespace tovira::app
