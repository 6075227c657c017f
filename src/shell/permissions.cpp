// The permission catalogue of the shell's command groups and of its two plugins. Every
// command has an "allow-" and a "deny-" permission; a manifest's default set allows the
// commands listed first, in the order given.

#include <algorithm>
#include <array>

#include "shell/access.h"

namespace tovira::shell {

namespace {

using Names = std::span<const std::string_view>;

// One manifest: every command in both lists gets an allow and a deny permission, and only the
// commands in default_commands are allowed by its default set, in list order.
struct ManifestSpec {
    std::string_view key;
    Names default_commands;
    Names other_commands;
};

// The app group's default commands; the next list gets permissions too but stays out of the
// default set.
constexpr std::string_view app_default[] = {
    "version",         "name", "shell_version", "identifier", "bundle_type", "register_listener",
    "remove_listener",
};
constexpr std::string_view app_other[] = {
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility",
};
// Groups with no second list, such as this one, have every command in their default set.
constexpr std::string_view event_default[] = {"listen", "unlisten", "emit", "emit_to"};
constexpr std::string_view image_default[] = {"new", "from_bytes", "from_path", "rgba", "size"};
constexpr std::string_view menu_default[] = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp",
    "is_checked",
    "set_checked",
    "set_icon",
};
constexpr std::string_view path_default[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};
constexpr std::string_view resources_default[] = {"close"};
constexpr std::string_view tray_default[] = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_show_menu_on_left_click",
};
// The webview default set holds queries plus internal_toggle_devtools; the commands that create,
// move, resize or show webviews are in the next list, which gets allow and deny permissions but no
// default entry.
constexpr std::string_view webview_default[] = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};
constexpr std::string_view webview_other[] = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_show",
};
// The window default set holds queries plus internal_toggle_maximize; setters and actions such as
// close, create and set_size are in window_other.
constexpr std::string_view window_default[] = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "internal_toggle_maximize",
};
constexpr std::string_view window_other[] = {
    "center",
    "close",
    "create",
    "destroy",
    "hide",
    "maximize",
    "minimize",
    "request_user_attention",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// Every notification command is in the default set, so the plugin's default allows all of them.
constexpr std::string_view notification_default[] = {
    "is_permission_granted",
    "request_permission",
    "notify",
    "register_action_types",
    "register_listener",
    "cancel",
    "get_pending",
    "remove_active",
    "get_active",
    "check_permissions",
    "show",
    "batch",
    "list_channels",
    "delete_channel",
    "create_channel",
    "permission_state",
};
// open_path gets allow and deny permissions but is left out of the opener's default set.
constexpr std::string_view opener_default[] = {"open_url", "reveal_item_in_dir"};
constexpr std::string_view opener_other[] = {"open_path"};

// Manifest keys as they appear in the catalogue; "core" itself is added separately and is not in
// this table.
constexpr std::array<ManifestSpec, 11> manifests{{
    {"core:app", app_default, app_other},
    {"core:event", event_default, {}},
    {"core:image", image_default, {}},
    {"core:menu", menu_default, {}},
    {"core:path", path_default, {}},
    {"core:resources", resources_default, {}},
    {"core:tray", tray_default, {}},
    {"core:webview", webview_default, webview_other},
    {"core:window", window_default, window_other},
    {"notification", notification_default, {}},
    {"opener", opener_default, opener_other},
}};

// The order in which the core's default set gathers the core groups.
constexpr std::string_view core_default[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// The permission name of a command: "remove_at" becomes "remove-at", while the command itself
// keeps its underscores in commands_allow and commands_deny.
std::string kebab(std::string_view command) {
    std::string out(command);
    std::ranges::replace(out, '_', '-');
    return out;
}

// Adds two permissions per command: set_title gives "allow-set-title" with commands_allow
// {"set_title"} and "deny-set-title" with commands_deny {"set_title"}.
void add_command(PermissionManifest& manifest, std::string_view command) {
    const std::string name = kebab(command);
    Permission allow;
    allow.identifier = "allow-" + name;
    allow.commands_allow = {std::string(command)};
    Permission deny;
    deny.identifier = "deny-" + name;
    deny.commands_deny = {std::string(command)};
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
}

}  // namespace

// Builds the catalogue keyed by manifest: first "core", whose only content is a default set naming
// other manifests' default sets, then one manifest for each table entry, then the opener's URL
// scope.
PermissionCatalogue build_permission_catalogue() {
    PermissionCatalogue catalogue;
    PermissionManifest core;
    core.default_set.identifier = "default";
    // These are references such as "core:window:default", not permissions of the core manifest
    // itself.
    for (std::string_view ref : core_default) {
        core.default_set.permissions.emplace_back(ref);
    }
    catalogue.emplace("core", std::move(core));

    for (const ManifestSpec& spec : manifests) {
        PermissionManifest manifest;
        manifest.default_set.identifier = "default";
        // Each default command is added before its name enters the default set, so the allow
        // permission named there exists in the same manifest.
        for (std::string_view command : spec.default_commands) {
            add_command(manifest, command);
            // The default set names the allow permission just created, so its entries follow the
            // order of default_commands.
            manifest.default_set.permissions.push_back("allow-" + kebab(command));
        }
        for (std::string_view command : spec.other_commands) {
            add_command(manifest, command);
        }
        catalogue.emplace(std::string(spec.key), std::move(manifest));
    }

    // The opener may open only these kinds of address, whatever the window.
    PermissionManifest& opener = catalogue.at("opener");
    // A scope-only permission: it lists no commands, only the url patterns for mailto, tel, http
    // and https addresses.
    Permission urls;
    urls.identifier = "allow-default-urls";
    urls.scope_allow = std::vector<ScopeValue>{
        {{"url", "mailto:*"}},
        {{"url", "tel:*"}},
        {{"url", "http://*"}},
        {{"url", "https://*"}},
    };
    // Appended last, so the opener's default set reads allow-open-url, allow-reveal-item-in-dir,
    // allow-default-urls.
    opener.default_set.permissions.push_back(urls.identifier);
    opener.permissions.emplace(urls.identifier, std::move(urls));
    return catalogue;
}

}  // namespace tovira::shell
