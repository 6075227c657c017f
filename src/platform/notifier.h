#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"
#include "shell/notifier.h"

namespace tovira::platform {

// System notifications through libnotify (the desktop's notification service).
class LibnotifyNotifier final : public shell::Notifier {
  public:
    // Registers the application with libnotify; `desktop_entry` names our .desktop file.
    static Result<std::unique_ptr<LibnotifyNotifier>> create(const std::string& app_name,
                                                             std::string desktop_entry);

    // Any thread; failures are dropped: nobody waits for a reminder to be displayed.
    void show(const std::string& title, const std::string& body) override;

  private:
    explicit LibnotifyNotifier(std::string desktop_entry)
        : desktop_entry_(std::move(desktop_entry)) {}
    std::string desktop_entry_;
    // libnotify's shared connection to the service is not meant for two threads at once.
    std::mutex mutex_;
};

}  // namespace tovira::platform
