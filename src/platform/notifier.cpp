#include "platform/notifier.h"

#include <unistd.h>

namespace tovira::platform {

namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
// Long enough for the bus to start the service on demand.
constexpr int capabilities_timeout_ms = 5000;

// Whether the service's capability list names "body-markup"; nothing when it did not answer.
std::optional<bool> reads_markup(GDBusConnection* bus) {
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
        bus, service_name, service_path, service_interface, "GetCapabilities", nullptr,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, capabilities_timeout_ms, nullptr, nullptr);
    if (!reply) return std::nullopt;
    g_autofree const gchar** caps = nullptr;
    g_variant_get(reply, "(^a&s)", &caps);
    for (const gchar** cap = caps; *cap; ++cap) {
        if (g_str_equal(*cap, "body-markup")) return true;
    }
    return false;
}

}  // namespace

DesktopNotifier::DesktopNotifier(std::string app_name, std::string desktop_entry)
    : app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)) {}

std::string DesktopNotifier::body_for(const std::string& body, bool markup) {
    if (!markup) return body;
    g_autofree gchar* escaped = g_markup_escape_text(body.data(), static_cast<gssize>(body.size()));
    return escaped;
}

DesktopNotifier::Bus DesktopNotifier::connect(bool& markup) {
    std::lock_guard lock(mutex_);
    if (!bus_) {
        bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        if (!bus_) return nullptr;
    }
    if (!markup_) markup_ = reads_markup(bus_.get());
    // Without an answer the body is escaped: harmless where markup is not read, and a body
    // such as "R&D" would otherwise be dropped or mangled where it is.
    markup = markup_.value_or(true);
    return Bus(G_DBUS_CONNECTION(g_object_ref(bus_.get())));
}

void DesktopNotifier::show(const std::string& title, const std::string& body) {
    bool markup = false;
    Bus bus = connect(markup);
    if (!bus) return;
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry_.c_str()));
    g_variant_builder_add(&hints, "{sv}", "sender-pid",
                          g_variant_new_int64(static_cast<gint64>(getpid())));
    const gchar* const no_actions[] = {nullptr};
    // app name, id to replace (none), icon (none), summary, body, actions, hints, and the
    // service's own display time (-1). The call takes the floating argument tuple.
    GVariant* args = g_variant_new("(susss^as@a{sv}i)", app_name_.c_str(), 0U, "", title.c_str(),
                                   body_for(body, markup).c_str(), no_actions,
                                   g_variant_builder_end(&hints), -1);
    // Without a callback GDBus sends the call as one that expects no answer.
    g_dbus_connection_call(bus.get(), service_name, service_path, service_interface, "Notify", args,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

}  // namespace tovira::platform
