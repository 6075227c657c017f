#pragma once

// Compiled-in inputs of the configuration record and of the window capabilities, as the
// build-time generator writes them from config/. Plain constant data, no heap.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tovira::shell {

struct WindowSource {
    std::string_view label;
    std::string_view url;
    std::string_view title;
    double width;
    double height;
};

struct ConfigSource {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    std::string_view frontend_dist;
    std::string_view dev_url;
    std::span<const WindowSource> windows;
    std::span<const std::string_view> bundle_icons;
    std::optional<std::string_view> csp;
    std::optional<std::string_view> dev_csp;
    bool asset_protocol;
    bool freeze_prototype;
    bool with_global_api;
    bool private_api;
    std::string_view authors;
    std::string_view description;
    std::string_view native_name;
};

struct CapabilitySource {
    std::string_view identifier;
    std::span<const std::string_view> windows;
    std::span<const std::string_view> webviews;
    bool local;
    std::span<const std::string_view> remote;
    std::span<const std::string_view> permissions;
};

// Straight RGBA, rows top to bottom.
struct IconSource {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width;
    std::uint32_t height;
};

namespace generated {
extern const ConfigSource config;
// Sorted by identifier.
extern const std::span<const CapabilitySource> capabilities;
// 32 x 32.
extern const IconSource default_window_icon;
// The same icon at every packaging size, smallest first; the first is the window icon.
extern const std::span<const IconSource> icon_sizes;
}  // namespace generated

}  // namespace tovira::shell
