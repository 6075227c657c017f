#include "shell/gtk/tray.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/status_notifier.h"

namespace tovira::shell::gtk {

namespace {

// The icon in whichever form the desktop hosts now.
struct StatusBarIcon {
    const TrayIcon& icon;
    // Held for the process: both kinds of icon pop it up.
    GtkWidget* menu = nullptr;
    GtkStatusIcon* xembed = nullptr;
};

GtkWidget* build_menu(StatusBarIcon& shown) {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : shown.icon.menu) {
        if (!item.id) {
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
            continue;
        }
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        g_object_set_data_full(G_OBJECT(entry), "tovira-id", g_strdup(item.id->c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* entry, gpointer data) {
                             const auto& icon = static_cast<StatusBarIcon*>(data)->icon;
                             auto* id = static_cast<const char*>(
                                 g_object_get_data(G_OBJECT(entry), "tovira-id"));
                             if (icon.on_menu) icon.on_menu(id);
                         }),
                         &shown);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);
    g_object_ref_sink(menu);
    return menu;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

Result<GtkStatusIcon*> create_xembed_icon(StatusBarIcon& shown) {
    const TrayIcon& icon = shown.icon;
    GtkStatusIcon* status = gtk_status_icon_new();
    if (!status) return std::unexpected("the status-bar icon could not be created");
    gtk_status_icon_set_name(status, icon.id.c_str());
    gtk_status_icon_set_tooltip_text(status, icon.tooltip.c_str());
    gtk_status_icon_set_title(status, icon.tooltip.c_str());
    if (icon.image && icon.image->rgba) {
        // The pixels are static data of the program and are not copied.
        GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
            icon.image->rgba, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.image->width),
            static_cast<int>(icon.image->height), static_cast<int>(icon.image->width * 4), nullptr,
            nullptr));
        gtk_status_icon_set_from_pixbuf(status, pixbuf.get());
    }
    auto on_button = +[](GtkStatusIcon*, GdkEventButton* event, gpointer data) -> gboolean {
        auto* shown = static_cast<StatusBarIcon*>(data);
        TrayIconEvent e;
        e.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click
                                                  : TrayIconEvent::Kind::click;
        e.button = event->button == 1   ? MouseButton::left
                   : event->button == 3 ? MouseButton::right
                                        : MouseButton::middle;
        e.state = event->type == GDK_BUTTON_RELEASE ? ButtonState::up : ButtonState::down;
        if (shown->icon.on_icon) shown->icon.on_icon(e);
        if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
            gtk_menu_popup_at_pointer(GTK_MENU(shown->menu), reinterpret_cast<GdkEvent*>(event));
        }
        return TRUE;
    };
    g_signal_connect(status, "button-press-event", G_CALLBACK(on_button), &shown);
    g_signal_connect(status, "button-release-event", G_CALLBACK(on_button), &shown);
    return status;
}

// Shows the XEmbed icon (made the first time it is needed) or hides it.
void use_xembed(StatusBarIcon& shown, bool visible) {
    if (visible && !shown.xembed) {
        auto created = create_xembed_icon(shown);
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().c_str());
            return;
        }
        shown.xembed = *created;
    }
    if (shown.xembed) gtk_status_icon_set_visible(shown.xembed, visible);
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

Result<void> show_status_bar_icon(const TrayIcon& icon, const std::string& app_id,
                                  const std::vector<IconImage>& images) {
    // Lives as long as the process, like the icon it shows.
    auto* shown = new StatusBarIcon{icon};
    shown->menu = build_menu(*shown);
    StatusNotifierHooks hooks;
    hooks.context_menu = [shown](int x, int y) {
        // The request comes without a pointer event: the menu opens at the host's point, and a
        // stand-in right-button press tells GTK which pointer the menu belongs to.
        GdkWindow* root = gdk_screen_get_root_window(gdk_screen_get_default());
        GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
        press->button.window = GDK_WINDOW(g_object_ref(root));
        press->button.button = 3;
        press->button.time = GDK_CURRENT_TIME;
        gdk_event_set_device(
            press, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        GdkRectangle at{x, y, 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(shown->menu), root, &at, GDK_GRAVITY_NORTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, press);
        gdk_event_free(press);
    };
    // Until the session bus says whether a watcher is there, and the watcher whether it has a
    // host, no icon is shown.
    hooks.hosted = [shown](bool hosted) { use_xembed(*shown, !hosted); };
    if (publish_status_notifier_item(icon, app_id, images, std::move(hooks))) return {};
    // Without a session bus only the XEmbed tray is left.
    auto created = create_xembed_icon(*shown);
    if (!created) return std::unexpected(created.error());
    shown->xembed = *created;
    return {};
}

}  // namespace tovira::shell::gtk
