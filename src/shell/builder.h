#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/app_handle.h"
#include "shell/bridge.h"
#include "shell/events.h"
#include "shell/opener.h"

namespace tovira::shell {

// One page file as the asset provider answers it.
struct Page {
    std::string body;
    std::string mime_type;
};

// Answers a request path of our own scheme (fallbacks included), or fails.
using PageResolver = std::function<Result<Page>(std::string_view path)>;

// What the shell is built from: fixed at build time, assembled before the event loop runs.
struct ShellConfig {
    std::string app_id;
    // Created when the event loop is ready, before the setup hook.
    std::vector<WindowOptions> windows;
    std::optional<IconImage> default_window_icon;
    // The default window icon at every packaged size, for status-bar hosts that pick or scale.
    std::vector<IconImage> icon_sizes;
    PageResolver pages;
    AccessCheck access;
    // Whether the URL opener may open an address a page link leads to.
    std::function<bool(std::string_view url)> link_scope;
};

// The application's registrations with the shell.
struct Hooks {
    // A second launch reached this (first) instance.
    std::function<void(AppHandle&, const std::vector<std::string>&, const std::string&)>
        second_instance;
    // Opens the addresses of other origins that page links lead to; none when empty.
    UrlOpener* link_opener = nullptr;
    // Opens addresses for `plugin:opener|open_url`.
    UrlOpener* opener = nullptr;
    std::function<void(AppHandle&, std::string_view label, WindowEvent&)> window_event;
    // Runs once the configured windows exist; an error ends start-up.
    std::function<Result<void>(AppHandle&, EventEmitter&)> setup;
    Dispatch commands;
    std::function<void(AppHandle&, RunEvent)> run_event;
};

}  // namespace tovira::shell
