/*
 * Publishes a tray icon as a StatusNotifierItem object on the session bus, with its menu served
 * through dbusmenu, and tells a hook whether a host is showing it. One Item per icon registers the
 * item interface, exports the menu and owns a bus name built from the process id. It then follows
 * the watcher's name, registering once the name is owned and the watcher is present, and
 * separately tracks whether the watcher has a host through a property read and signals.
 * Asynchronous replies carry a counter, so replies that predate a later change are dropped. Both
 * answers meet in report(), which calls the hosted hook.
 */
#include "shell/gtk/status_notifier.h"

#include <fmt/format.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string_view>

#include "shell/gtk/glib_ptr.h"

namespace tovira::shell::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
// The dbusmenu server in export_menu and the item's Menu property both use this path, so the host
// looks for the menu where it is served.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Read by ask_host, and looked for in the watcher's PropertiesChanged signals.
constexpr const char* kHostProperty = "IsStatusNotifierHostRegistered";

// Parsed in publish, where only interfaces[0] is registered, so this interface must stay the first
// in the node. Properties are answered by on_get and methods by on_call; no setter is given, so
// every property is read-only.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>)xml";

// Accepts null because call_finish and the child lookups below may yield none.
struct VariantUnref {
    void operator()(GVariant* v) const {
        if (v) g_variant_unref(v);
    }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// The protocol's pixmaps are ARGB32 in network byte order, straight alpha: A, R, G, B per pixel.
GVariant* pixmaps(const std::vector<IconImage>& images) {
    // The finished list is floating; the constructor sinks it so on_get can hand out references.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& image : images) {
        // Images without pixels are skipped; an empty list is still a valid a(iiay).
        if (!image.rgba) continue;
        // Widened to size_t before multiplying; a 16 by 16 image gives 256 pixels and a 1024-byte
        // buffer.
        const std::size_t count = std::size_t{image.width} * image.height;
        auto* argb = static_cast<guint8*>(g_malloc(count * 4));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = image.rgba + i * 4;
            // The source is R, G, B, A, so alpha moves to the front: the pixel (255, 0, 0, 128)
            // becomes 128, 255, 0, 0.
            argb[i * 4] = p[3];
            argb[i * 4 + 1] = p[0];
            argb[i * 4 + 2] = p[1];
            argb[i * 4 + 3] = p[2];
        }
        // The variant takes the buffer without copying it and frees it with g_free when the
        // variant is released.
        GVariant* bytes =
            g_variant_new_from_data(G_VARIANT_TYPE_BYTESTRING, argb, count * 4, TRUE, g_free, argb);
        // The @ay form consumes the floating bytes variant into the tuple.
        g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image.width),
                              static_cast<gint32>(image.height), bytes);
    }
    return g_variant_builder_end(&list);
}

// Every bus callback reaches this object through its `this` pointer. After a successful publish it
// is never deleted, so late replies and signals can always dereference it.
class Item {
  public:
    // The pixmap list is built once here, and icon_ is only a reference, so the TrayIcon must
    // outlive the item.
    Item(const TrayIcon& icon, std::string app_id, const std::vector<IconImage>& images,
         StatusNotifierHooks hooks)
        : icon_(icon),
          app_id_(std::move(app_id)),
          pixmaps_(g_variant_ref_sink(pixmaps(images))),
          hooks_(std::move(hooks)) {}

    // Only connecting, parsing and registering can fail here; the name, the signals and the
    // watcher all answer later through callbacks, which drive registration and reporting.
    Result<void> publish() {
        GError* error = nullptr;
        bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
        if (!bus_) return fail(error);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, &error);
        if (!node) return fail(error);
        // Static because GDBus keeps the vtable's address for as long as the object stays
        // registered.
        static const GDBusInterfaceVTable vtable = {&Item::on_call, &Item::on_get, nullptr, {}};
        const guint id = g_dbus_connection_register_object(
            bus_.get(), kItemPath, node->interfaces[0], &vtable, this, nullptr, &error);
        g_dbus_node_info_unref(node);
        if (id == 0) return fail(error);

        export_menu();

        // One name per item of the process, as watchers expect of a named registration.
        static int items = 0;
        // The process id plus a per-process count, e.g. "org.kde.StatusNotifierItem-4242-1" for
        // the first item of process 4242.
        name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", getpid(), ++items);
        // Gaining the name may complete the pair registration needs; losing it marks the item
        // refused, so report turns hosted off.
        g_bus_own_name_on_connection(
            bus_.get(), name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, gpointer self) {
                auto* item = static_cast<Item*>(self);
                item->name_owned_ = true;
                item->try_register();
            },
            +[](GDBusConnection*, const gchar*, gpointer self) {
                auto* item = static_cast<Item*>(self);
                item->name_owned_ = false;
                item->accepted_ = false;
                item->report();
            },
            this, nullptr);
        // A watcher may run with no host to draw its items: the item counts as shown only while
        // the watcher says a host is there. Subscribed before the name is watched, so that no
        // change falls between the first answer and the signals.
        g_dbus_connection_signal_subscribe(bus_.get(), kWatcherName, kWatcherName, nullptr,
                                           kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           &Item::on_watcher_signal, this, nullptr);
        g_dbus_connection_signal_subscribe(bus_.get(), kWatcherName,
                                           "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                           kWatcherPath, kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE,
                                           &Item::on_watcher_signal, this, nullptr);
        // When the watcher appears, the generation bump drops replies meant for an earlier
        // watcher. Clearing both answers keeps report silent until the new watcher speaks. When it
        // vanishes, both answers become false and the hook hears false.
        g_bus_watch_name_on_connection(
            bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
                auto* item = static_cast<Item*>(self);
                item->watcher_present_ = true;
                ++item->watcher_generation_;
                item->accepted_.reset();
                item->host_.reset();
                item->try_register();
                item->ask_host();
            },
            +[](GDBusConnection*, const gchar*, gpointer self) {
                auto* item = static_cast<Item*>(self);
                item->watcher_present_ = false;
                ++item->watcher_generation_;
                item->accepted_ = false;
                item->set_host(false);
            },
            this, nullptr);
        return {};
    }

  private:
    // Takes ownership of the error; a null error gives "unknown error".
    static Result<void> fail(GError* error) {
        GErrorPtr held(error);
        return std::unexpected(fmt::format("the status-bar item could not be published: {}",
                                           held ? held->message : "unknown error"));
    }

    // Entries without an id become separators. Each other entry keeps a copy of its id as object
    // data, which the activation callback reads back. The local references to items and root are
    // dropped once each is appended or set.
    void export_menu() {
        menu_.reset(dbusmenu_server_new(kMenuPath));
        DbusmenuMenuitem* root = dbusmenu_menuitem_new();
        for (const auto& entry : icon_.menu) {
            DbusmenuMenuitem* item = dbusmenu_menuitem_new();
            if (!entry.id) {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                               DBUSMENU_CLIENT_TYPES_SEPARATOR);
            } else {
                dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                               entry.text.c_str());
                g_object_set_data_full(G_OBJECT(item), "tovira-id", g_strdup(entry.id->c_str()),
                                       g_free);
                g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                                 G_CALLBACK(+[](DbusmenuMenuitem* item, guint, gpointer self) {
                                     const auto& icon = static_cast<Item*>(self)->icon_;
                                     auto* id = static_cast<const char*>(
                                         g_object_get_data(G_OBJECT(item), "tovira-id"));
                                     if (icon.on_menu && id) icon.on_menu(id);
                                 }),
                                 this);
            }
            dbusmenu_menuitem_child_append(root, item);
            g_object_unref(item);
        }
        dbusmenu_server_set_root(menu_.get(), root);
        g_object_unref(root);
    }

    void try_register() {
        // Needs both the bus name and a watcher, so whichever callback completes the pair sends
        // the call.
        if (!name_owned_ || !watcher_present_) return;
        // A reply that arrives after the watcher changed belongs to the old one.
        const unsigned generation = watcher_generation_;
        struct Pending {
            Item* item;
            unsigned generation;
        };
        // The Pending is heap-allocated and freed in the callback by unique_ptr, even when the
        // reply turns out to be stale.
        g_dbus_connection_call(
            bus_.get(), kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
            g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            +[](GObject* bus, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GError* error = nullptr;
                VariantPtr reply(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
                GErrorPtr held(error);
                Item& item = *pending->item;
                // If the watcher restarted meanwhile, watcher_generation_ moved from 1 to 2, so a
                // reply tagged 1 is ignored.
                if (pending->generation != item.watcher_generation_) return;
                if (!reply) {
                    // Reached only when call_finish failed, which sets the error, so held is
                    // non-null.
                    std::fputs(
                        fmt::format("the status-bar watcher refused the item: {}\n", held->message)
                            .c_str(),
                        stderr);
                }
                item.accepted_ = reply != nullptr;
                item.report();
            },
            new Pending{this, generation});
    }

    // Reads whether the watcher has a host now; a later change or read makes this one's answer
    // stale.
    void ask_host() {
        // Without a watcher there is no one to ask; the appeared callback calls this again.
        if (!watcher_present_) return;
        struct Pending {
            Item* item;
            unsigned question;
        };
        g_dbus_connection_call(
            bus_.get(), kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kWatcherName, kHostProperty), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
            +[](GObject* bus, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
                GError* error = nullptr;
                VariantPtr reply(
                    g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
                GErrorPtr held(error);
                Item& item = *pending->item;
                // Each read and each set_host bumps host_question_. If a read goes out as question
                // 3 and a HostRegistered signal then moves it to 4, the answer to 3 is ignored.
                if (pending->question != item.host_question_) return;
                bool host = false;
                if (reply) {
                    VariantPtr value(g_variant_get_child_value(reply.get(), 0));
                    VariantPtr inner(g_variant_get_variant(value.get()));
                    // The call already demands the (v) reply type; the inner value is checked for
                    // a boolean before it is read.
                    host = g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) &&
                           g_variant_get_boolean(inner.get());
                }
                // A watcher that cannot say has no host we could count on.
                item.set_host(host);
            },
            new Pending{this, ++host_question_});
    }

    void set_host(bool host) {
        // Makes every read still in flight stale, so a direct answer is never overwritten by an
        // older one.
        ++host_question_;
        host_ = host;
        report();
    }

    // Reports the item as shown once both answers are in and say so, and as not shown as soon
    // as either says no.
    void report() {
        // An unknown answer counts as yes when looking for a no, but must be known for a yes. With
        // accepted_ true and host_ unknown, nothing is reported; with accepted_ false and host_
        // unknown, false is reported.
        if (!accepted_.value_or(true) || !host_.value_or(true)) {
            set_hosted(false);
        } else if (accepted_ && host_) {
            set_hosted(true);
        }
    }

    static void on_watcher_signal(GDBusConnection*, const gchar*, const gchar*,
                                  const gchar* interface, const gchar* signal, GVariant* args,
                                  gpointer self) {
        auto* item = static_cast<Item*>(self);
        // Before the watcher is known, its first answer is still to come and covers this.
        if (!item->watcher_present_) return;
        const std::string_view name = signal;
        if (name == "StatusNotifierHostRegistered") {
            item->set_host(true);
        } else if (name == "StatusNotifierHostUnregistered") {
            // Another host may still be there.
            item->ask_host();
        } else if (name == "PropertiesChanged" &&
                   std::string_view(interface) == "org.freedesktop.DBus.Properties" &&
                   g_variant_is_of_type(args, G_VARIANT_TYPE("(sa{sv}as)"))) {
            VariantPtr changed(g_variant_get_child_value(args, 1));
            VariantPtr invalidated(g_variant_get_child_value(args, 2));
            gboolean host = FALSE;
            // A new value in the dictionary is used directly. A name in the invalidated list only
            // says it changed, so it is read again.
            if (g_variant_lookup(changed.get(), kHostProperty, "b", &host)) {
                item->set_host(host);
            } else {
                g_autofree const gchar** names = g_variant_get_strv(invalidated.get(), nullptr);
                for (const gchar** n = names; *n; ++n) {
                    if (g_str_equal(*n, kHostProperty)) {
                        item->ask_host();
                        break;
                    }
                }
            }
        }
    }

    void set_hosted(bool hosted) {
        // Repeated values are suppressed, but the first call always reaches the hook, even when it
        // is false, because reported_ starts false.
        if (hosted_ == hosted && reported_) return;
        hosted_ = hosted;
        reported_ = true;
        if (hooks_.hosted) hooks_.hosted(hosted);
    }

    // The host sends one activation, and the handler receives a press followed by a release.
    void click(MouseButton button) {
        if (!icon_.on_icon) return;
        // The host reports a whole click; the handlers see both halves as from a tray.
        for (auto state : {ButtonState::down, ButtonState::up}) {
            icon_.on_icon(TrayIconEvent{TrayIconEvent::Kind::click, button, state});
        }
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* args, GDBusMethodInvocation* invocation,
                        gpointer self) {
        auto* item = static_cast<Item*>(self);
        // Answer first: a handler may end the process.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        const std::string_view name = method;
        if (name == "Activate") {
            item->click(MouseButton::left);
        } else if (name == "SecondaryActivate") {
            // SecondaryActivate is delivered as a middle-button click.
            item->click(MouseButton::middle);
        } else if (name == "ContextMenu") {
            // Only a right-button press is sent, followed by the hook with the host's point.
            if (item->icon_.on_icon) {
                item->icon_.on_icon(TrayIconEvent{TrayIconEvent::Kind::click, MouseButton::right,
                                                  ButtonState::down});
            }
            gint32 x = 0;
            gint32 y = 0;
            // The introspection data declares (ii) for ContextMenu, which is the format read here.
            g_variant_get(args, "(ii)", &x, &y);
            if (item->hooks_.context_menu) item->hooks_.context_menu(x, y);
        }
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* property, GError** error, gpointer self) {
        auto* item = static_cast<Item*>(self);
        const std::string_view name = property;
        // The tooltip text serves as both the Title and the tooltip's title.
        const char* title = item->icon_.tooltip.c_str();
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(item->app_id_.c_str());
        if (name == "Title") return g_variant_new_string(title);
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        // Returns a new reference, so the stored list outlives the caller releasing its copy.
        if (name == "IconPixmap") return g_variant_ref(item->pixmaps_.get());
        // No icon name, no pixmaps, the text as title and an empty description.
        if (name == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "",
                                 g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0), title,
                                 "");
        }
        // The remaining pixmaps and names are empty, which leaves IconPixmap as the only image a
        // host can draw.
        if (name.ends_with("Pixmap")) {
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        }
        if (name.ends_with("Name") || name == "IconThemePath") return g_variant_new_string("");
        // Names outside the interface get a D-Bus unknown-property error.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
        return nullptr;
    }

    const TrayIcon& icon_;
    std::string app_id_;
    VariantPtr pixmaps_;
    StatusNotifierHooks hooks_;
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<DbusmenuServer> menu_;
    std::string name_;
    bool name_owned_ = false;
    bool watcher_present_ = false;
    // Bumped on each appearance and disappearance of the watcher, and used to tag registration
    // calls.
    unsigned watcher_generation_ = 0;
    // Whether the watcher took the item and whether it has a host; empty until it answers.
    std::optional<bool> accepted_;
    std::optional<bool> host_;
    // Bumped by each host read and each direct host update, and used to tag reads.
    unsigned host_question_ = 0;
    // The last value given to the hook; reported_ says whether any value has been given yet.
    bool hosted_ = false;
    bool reported_ = false;
};

}  // namespace

// Every failing step in publish comes before any callback is registered, so deleting the item on
// failure leaves nothing pointing at it; on success it is never freed.
Result<void> publish_status_notifier_item(const TrayIcon& icon, const std::string& app_id,
                                          const std::vector<IconImage>& images,
                                          StatusNotifierHooks hooks) {
    // Owned by the process, like the icon it shows: the bus may call into it until the end.
    auto* item = new Item(icon, app_id, images, std::move(hooks));
    if (auto published = item->publish(); !published) {
        delete item;
        return published;
    }
    return {};
}

}  // namespace tovira::shell::gtk
