#pragma once

#include <gio/gio.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/notifier.h"

namespace tovira::platform {

// System notifications through the desktop's notification service
// (org.freedesktop.Notifications), called over the session bus with GDBus. GDBus connections
// may be used from any thread, and nothing here is left to the main loop: each notification is
// one message, sent without waiting for or reading the answer.
class DesktopNotifier final : public shell::Notifier {
  public:
    // `app_name` is what the service shows as the sender; `desktop_entry` names our .desktop
    // file. Nothing is contacted until the first notification.
    DesktopNotifier(std::string app_name, std::string desktop_entry);

    // Any thread; failures are dropped. Until the service has told its capabilities, a call
    // waits for that answer (a few seconds at most), so callers that must not wait hand the
    // call to a worker; without an answer the body goes out escaped as markup.
    void show(const std::string& title, const std::string& body) override;

    // `body` as sent to a service that reads it as markup (`markup`) or as plain text.
    static std::string body_for(const std::string& body, bool markup);

  private:
    struct Unref {
        void operator()(GDBusConnection* bus) const { g_object_unref(bus); }
    };
    using Bus = std::unique_ptr<GDBusConnection, Unref>;

    // The session bus and whether the service reads bodies as markup; empty when there is no
    // bus.
    Bus connect(bool& markup);

    std::string app_name_;
    std::string desktop_entry_;
    std::mutex mutex_;
    Bus bus_;
    // Asked once; a failed question is asked again with the next notification.
    std::optional<bool> markup_;
};

}  // namespace tovira::platform
