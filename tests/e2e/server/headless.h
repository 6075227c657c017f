#pragma once

// The desktop shell's services without GTK: a main loop of its own, windows kept as records,
// and the platform services (notifications, URL opener) recorded instead of shown.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/bridge.h"
#include "shell/notifier.h"
#include "shell/opener.h"
#include "shell/window.h"

namespace tovira::e2e {

// Stands in for the GTK main thread: tasks posted from any thread run one after the other on
// the thread that calls run().
class MainLoop {
  public:
    void post(std::function<void()> task);
    // Runs tasks until stop(); returns after the task that called it.
    void run();
    void stop();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool stopped_ = false;
};

// One open /events stream; the HTTP thread that serves it waits on `next`.
class EventStream {
  public:
    void push(std::string message);
    // The next message, or nothing after `wait` passed with none (or after close()).
    std::optional<std::string> next(std::chrono::milliseconds wait);
    void close();
    bool closed() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> items_;
    bool closed_ = false;
};

// The events the bridge delivers to each window's page, as JSON text {"event","id","payload"}.
// A window with no open stream keeps them until its page connects, so an event sent between a
// page's listen and its stream's start is not lost.
class EventHub {
  public:
    void deliver(const std::string& label, std::string message);
    std::shared_ptr<EventStream> open(const std::string& label);
    void release(const std::string& label, const std::shared_ptr<EventStream>& stream);
    void close_all();

  private:
    struct Window {
        std::deque<std::string> pending;
        std::vector<std::shared_ptr<EventStream>> streams;
    };
    std::mutex mutex_;
    std::vector<std::pair<std::string, Window>> windows_;
    Window& window(const std::string& label);
};

// The message inside a script built by shell::event_script, or nothing for any other script.
std::optional<nlohmann::json> event_from_script(std::string_view script);

// Windows as records: what was created with which options, and every operation on them.
class RecordingWindowBackend : public shell::WindowBackend {
  public:
    explicit RecordingWindowBackend(EventHub& events) : events_(events) {}

    // A close request goes through the application's window-event handler, as in the shell.
    void attach(shell::AppHandle& app, shell::Bridge& bridge) {
        app_ = &app;
        bridge_ = &bridge;
    }

    Result<void> create(const shell::WindowOptions& options) override;
    Result<void> unminimize(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> focus(std::string_view label) override;
    Result<void> close(std::string_view label) override;
    Result<void> eval(std::string_view label, const std::string& script) override;

    // {"log": [{"op": ..., "label": ..., ...}, ...]}; any thread.
    nlohmann::json log() const;

  private:
    void record(nlohmann::json entry);

    EventHub& events_;
    shell::AppHandle* app_ = nullptr;
    shell::Bridge* bridge_ = nullptr;
    mutable std::mutex mutex_;
    nlohmann::json log_ = nlohmann::json::array();
};

class HeadlessApp : public shell::AppHandle {
  public:
    explicit HeadlessApp(shell::WindowBackend& backend) : windows_(backend) {}

    shell::Windows& windows() override { return windows_; }
    Result<void> add_tray(shell::TrayIcon icon) override;
    std::optional<shell::IconImage> default_window_icon() const override { return icon_; }
    void exit(int code) override;

    void set_default_window_icon(std::optional<shell::IconImage> icon) { icon_ = icon; }
    std::optional<int> exit_code() const;

  private:
    shell::Windows windows_;
    std::optional<shell::TrayIcon> tray_;
    std::optional<shell::IconImage> icon_;
    mutable std::mutex mutex_;
    std::optional<int> exit_code_;
};

class RecordingNotifier : public shell::Notifier {
  public:
    void show(const std::string& title, const std::string& body) override;
    // [{"title", "body"}, ...] in the order shown.
    nlohmann::json shown() const;

  private:
    mutable std::mutex mutex_;
    nlohmann::json shown_ = nlohmann::json::array();
};

class RecordingOpener : public shell::UrlOpener {
  public:
    Result<void> open(const std::string& url) override;
    nlohmann::json opened() const;

  private:
    mutable std::mutex mutex_;
    nlohmann::json opened_ = nlohmann::json::array();
};

}  // namespace tovira::e2e
