#pragma once

// The application's configuration record and package information, built once from the
// compiled-in values of config/ and never changed afterwards.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/config_source.h"

namespace tovira::shell {

struct Url {
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    std::string path;
    std::string text;
};

// Absolute "scheme://host[:port][/path]" addresses only: the one the configuration holds.
Result<Url> parse_url(std::string_view text);

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release;
    std::string build_metadata;

    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// "MAJOR.MINOR.PATCH[-pre][+build]", numbers without leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// A window's settings; everything not named in config/ keeps the value below.
struct WindowConfig {
    std::string label;
    std::string url;
    std::string title;
    double width = 800;
    double height = 600;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool center = false;
    bool maximized = false;
    bool fullscreen = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool incognito = false;
    bool zoom_hotkeys = false;
    bool drag_drop = true;
    std::optional<std::string> user_agent;
};

struct BuildConfig {
    // Relative to the configuration folder.
    std::string frontend_dist;
    Url dev_url;
};

struct SecurityConfig {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool asset_protocol = false;
    // Pages talk to the command bridge directly; there is no isolating frame.
    enum class Pattern { direct } pattern = Pattern::direct;
    bool freeze_prototype = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowConfig> windows;
    BuildConfig build;
    std::vector<std::string> bundle_icons;
    SecurityConfig security;
    bool with_global_api = false;
    bool private_api = false;
    bool has_tray_icon = false;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string native_name;
};

// Borrowed pixels: straight 8-bit RGBA, rows top to bottom.
struct Image {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

Result<AppConfig> build_config(const ConfigSource& source);
Result<PackageInfo> build_package_info(const ConfigSource& source);
Image default_window_icon();

}  // namespace tovira::shell
