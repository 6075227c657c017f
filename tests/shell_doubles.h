/*
 * Test doubles for the shell layer: a window backend that logs each operation and fails the ones a
 * test names, an app handle that owns such a backend with a Windows list over it and records the
 * tray icon and exit code instead of acting, and a URL opener that only records URLs. Tests act
 * through the app handle and then compare the backend's call log with the operations they expect,
 * in order.
 */
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/opener.h"
#include "shell/window.h"

namespace tovira::testing {

// Only the label is set; every other option keeps its default.
inline shell::WindowOptions window(std::string label) {
    shell::WindowOptions o;
    o.label = std::move(label);
    return o;
}

// Records every window operation as "<op> <label>"; the ops named in `failing` fail.
class FakeWindowBackend : public shell::WindowBackend {
  public:
    std::vector<std::string> calls;
    // Operation names such as "show"; a matching call is still logged and then returns "<op>
    // failed".
    std::set<std::string> failing;
    std::vector<std::pair<std::string, std::string>> scripts;
    // Filled before the result is decided, so a failing create is listed too.
    std::vector<shell::WindowOptions> created;

    Result<void> create(const shell::WindowOptions& o) override {
        created.push_back(o);
        return record("create", o.label);
    }
    Result<void> unminimize(std::string_view l) override { return record("unminimize", l); }
    Result<void> show(std::string_view l) override { return record("show", l); }
    Result<void> hide(std::string_view l) override { return record("hide", l); }
    Result<void> focus(std::string_view l) override { return record("focus", l); }
    Result<void> close(std::string_view l) override { return record("close", l); }
    Result<void> eval(std::string_view l, const std::string& script) override {
        scripts.emplace_back(std::string(l), script);
        return record("eval", l);
    }

  private:
    // Logging comes before the failure check, so the log shows every attempt, failed or not.
    Result<void> record(const std::string& op, std::string_view label) {
        calls.push_back(op + " " + std::string(label));
        if (failing.contains(op)) return std::unexpected(op + " failed");
        return {};
    }
};

class FakeApp : public shell::AppHandle {
  public:
    FakeWindowBackend backend;
    // Declared after `backend` so the backend exists when the list is built over it.
    shell::Windows window_list{backend};
    std::optional<shell::TrayIcon> tray;
    std::optional<int> exit_code;

    shell::Windows& windows() override { return window_list; }
    Result<void> add_tray(shell::TrayIcon icon) override {
        tray = std::move(icon);
        return {};
    }
    std::optional<shell::IconImage> default_window_icon() const override {
        // Static so the pixel data the returned image refers to outlives the call.
        static const std::uint8_t pixel[4] = {1, 2, 3, 4};
        return shell::IconImage{pixel, 1, 1};
    }
    // Only records the code, so the test process keeps running.
    void exit(int code) override { exit_code = code; }

    // Windows that exist before the test acts; the backend's log starts empty.
    void open(std::initializer_list<const char*> labels) {
        // Creation results are ignored; clearing the log afterwards leaves only what the test
        // itself does.
        for (auto l : labels) (void)window_list.create(window(l));
        backend.calls.clear();
    }
};

class FakeOpener : public shell::UrlOpener {
  public:
    std::vector<std::string> opened;
    Result<void> open(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
};

}  // namespace tovira::testing
