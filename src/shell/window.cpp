/*
 * Turns a page's window request into checked options and an address, and keeps the list of open
 * window labels in front of the toolkit backend. window_options_from_json validates the JSON,
 * page_address maps the url option onto the app's origin, and Windows records labels so each
 * operation can reject an unknown label before calling the backend. The label list is the only
 * state; create adds to it and forget removes from it.
 */
#include "shell/window.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "shell/links.h"

namespace tovira::shell {

namespace {

// A missing or null key leaves `out` at its default and succeeds; a present value of the wrong
// JSON type is an error naming the key. Numbers are read as double, the type of width and height.
template <class T>
Result<void> read_optional(const nlohmann::json& options, const char* key, T& out) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) {
        return {};
    }
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string())
            return std::unexpected(fmt::format("window option `{}` must be a string", key));
        out = it->template get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean())
            return std::unexpected(fmt::format("window option `{}` must be a boolean", key));
        out = it->template get<bool>();
    } else {
        if (!it->is_number())
            return std::unexpected(fmt::format("window option `{}` must be a number", key));
        out = it->template get<double>();
    }
    return {};
}

// Whether the text begins with a scheme and its colon ("https:", "about:", "c:").
bool has_scheme(std::string_view url) {
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The first character must be a letter and later ones letters, digits, '+', '-' or '.', up to
    // a colon: "index.html" has no colon and "/settings" starts with '/', so both count as paths.
    if (url.empty() || !letter(url.front())) return false;
    for (char c : url.substr(1)) {
        if (c == ':') return true;
        if (!letter(c) && !digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

}  // namespace

Result<std::string> page_address(std::string_view url, std::string_view origin) {
    if (has_scheme(url)) {
        if (same_origin(url, origin)) return std::string(url);
        return std::unexpected(
            fmt::format("the window's address is not one of the app's pages: {}", url));
    }
    // The leading slash is dropped and the main page maps to the root: "/index.html" and
    // "index.html" both give "<origin>/", while "/settings" gives "<origin>/settings".
    if (url.starts_with('/')) url.remove_prefix(1);
    if (url == "index.html") url = {};
    return fmt::format("{}/{}", origin, url);
}

Result<WindowOptions> window_options_from_json(const nlohmann::json& options) {
    if (!options.is_object()) {
        return std::unexpected("window options must be an object");
    }
    auto label = options.find("label");
    if (label == options.end() || !label->is_string() ||
        label->get_ref<const std::string&>().empty()) {
        return std::unexpected("window option `label` must be a non-empty string");
    }
    WindowOptions out;
    out.label = label->get<std::string>();
    // All eight reads run while the list is built, before any result is checked; the first failure
    // in list order is the error returned.
    for (auto r :
         {read_optional(options, "url", out.url), read_optional(options, "title", out.title),
          read_optional(options, "width", out.width), read_optional(options, "height", out.height),
          read_optional(options, "resizable", out.resizable),
          read_optional(options, "center", out.center),
          read_optional(options, "visible", out.visible),
          read_optional(options, "focus", out.focus)}) {
        if (!r) return std::unexpected(r.error());
    }
    return out;
}

int whole_pixels(double logical) {
    // NaN becomes 0; other values, infinities included, are clamped to the int range and then
    // truncated toward zero: 800.7 gives 800, -0.5 gives 0, and 1e12 gives the int maximum.
    if (std::isnan(logical)) return 0;
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(logical, lowest, highest));
}

Result<void> Windows::create(const WindowOptions& options) {
    if (contains(options.label)) {
        return std::unexpected(
            fmt::format("a window with the label `{}` already exists", options.label));
    }
    // Recorded before the backend runs: creating may already emit events for the label.
    labels_.push_back(options.label);
    auto created = backend_.create(options);
    if (!created) {
        // A failed creation removes the label again, so the same label can be tried later.
        forget(options.label);
    }
    return created;
}

void Windows::forget(std::string_view label) { std::erase(labels_, label); }

bool Windows::contains(std::string_view label) const {
    return std::ranges::find(labels_, label) != labels_.end();
}

Result<void> Windows::known(std::string_view label) const {
    if (!contains(label)) {
        return std::unexpected(fmt::format("window not found: {}", label));
    }
    return {};
}

Result<void> Windows::unminimize(std::string_view label) {
    // Each operation below checks the label first and returns the not-found error without calling
    // the backend.
    if (auto k = known(label); !k) return k;
    return backend_.unminimize(label);
}
Result<void> Windows::show(std::string_view label) {
    if (auto k = known(label); !k) return k;
    return backend_.show(label);
}
Result<void> Windows::hide(std::string_view label) {
    if (auto k = known(label); !k) return k;
    return backend_.hide(label);
}
Result<void> Windows::focus(std::string_view label) {
    if (auto k = known(label); !k) return k;
    return backend_.focus(label);
}
Result<void> Windows::close(std::string_view label) {
    if (auto k = known(label); !k) return k;
    return backend_.close(label);
}
Result<void> Windows::eval(std::string_view label, const std::string& script) {
    if (auto k = known(label); !k) return k;
    return backend_.eval(label, script);
}

}  // namespace tovira::shell
