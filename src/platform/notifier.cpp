#include "platform/notifier.h"

#include <libnotify/notify.h>

namespace tovira::platform {

Result<std::unique_ptr<LibnotifyNotifier>> LibnotifyNotifier::create(const std::string& app_name,
                                                                     std::string desktop_entry) {
    if (!notify_is_initted() && !notify_init(app_name.c_str())) {
        return std::unexpected("the notification service could not be initialised");
    }
    return std::unique_ptr<LibnotifyNotifier>(new LibnotifyNotifier(std::move(desktop_entry)));
}

void LibnotifyNotifier::show(const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex_);
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    GError* error = nullptr;
    notify_notification_show(n, &error);
    if (error) g_error_free(error);
    g_object_unref(n);
}

}  // namespace tovira::platform
