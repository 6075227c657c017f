#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::shell {

// Straight (not premultiplied) RGBA pixels, rows top to bottom. The pixels are borrowed.
struct IconImage {
    const std::uint8_t* rgba = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

enum class MouseButton { left, right, middle };
enum class ButtonState { down, up };

struct TrayIconEvent {
    enum class Kind { click, double_click, enter, move, leave };
    Kind kind = Kind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::down;
};

// One menu entry; an entry without an id is a separator.
struct TrayMenuItem {
    std::optional<std::string> id;
    std::string text;
};

struct TrayIcon {
    std::string id;
    std::string tooltip;
    std::optional<IconImage> image;
    std::vector<TrayMenuItem> menu;
    std::function<void(std::string_view item_id)> on_menu;
    std::function<void(const TrayIconEvent&)> on_icon;
};

}  // namespace tovira::shell
