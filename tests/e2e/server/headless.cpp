/*
 * Stands in for the desktop shell's platform side so the application can run without a display.
 * MainLoop is a single-consumer task queue: any thread posts, and the thread inside run() executes
 * the tasks in order. Event scripts that the bridge asks a window to evaluate are turned back into
 * their JSON message and routed through EventHub to each window's open EventStreams, which HTTP
 * threads drain. Window operations, notifications and opened URLs are appended to mutex-guarded
 * JSON arrays that other threads read as copies.
 */
#include "headless.h"

#include <algorithm>
#include <iostream>

#include "app/handlers.h"

namespace tovira::e2e {

void MainLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    // One waiter is enough because only the thread inside run() consumes tasks.
    ready_.notify_one();
}

void MainLoop::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            // The stop flag is tested before the queue, so any tasks still queued when stop() is
            // called are dropped, not run.
            ready_.wait(lock, [&] { return stopped_ || !tasks_.empty(); });
            if (stopped_) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // The task runs after the lock is released, so it can post further tasks without
        // deadlocking.
        task();
    }
}

void MainLoop::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    ready_.notify_all();
}

void EventStream::push(std::string message) {
    {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(message));
    }
    // Wakes every waiter because close() and push() share one condition variable.
    ready_.notify_all();
}

std::optional<std::string> EventStream::next(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Waits at most `wait`; a close() wakes it early.
    ready_.wait_for(lock, wait, [&] { return closed_ || !items_.empty(); });
    // Only an empty queue yields nothing: messages pushed before close() are still handed out
    // after it.
    if (items_.empty()) return std::nullopt;
    std::string item = std::move(items_.front());
    items_.pop_front();
    return item;
}

void EventStream::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_all();
}

bool EventStream::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// Linear search over a small list; an unknown label gets an empty entry on first mention, so every
// caller must already hold mutex_.
EventHub::Window& EventHub::window(const std::string& label) {
    auto it = std::ranges::find(windows_, label, &std::pair<std::string, Window>::first);
    if (it != windows_.end()) return it->second;
    return windows_.emplace_back(label, Window{}).second;
}

void EventHub::deliver(const std::string& label, std::string message) {
    std::lock_guard lock(mutex_);
    Window& w = window(label);
    // With no stream to take it, the message is kept so the window's next open() can replay it.
    if (w.streams.empty()) {
        w.pending.push_back(std::move(message));
        return;
    }
    // Each open stream gets its own copy; the message is passed as const, so it is never moved.
    for (const auto& stream : w.streams) stream->push(message);
}

std::shared_ptr<EventStream> EventHub::open(const std::string& label) {
    std::lock_guard lock(mutex_);
    Window& w = window(label);
    auto stream = std::make_shared<EventStream>();
    // Replays the kept messages in arrival order before the stream is registered, so they come
    // before anything delivered later.
    for (auto& message : w.pending) stream->push(std::move(message));
    w.pending.clear();
    w.streams.push_back(stream);
    return stream;
}

void EventHub::release(const std::string& label, const std::shared_ptr<EventStream>& stream) {
    std::lock_guard lock(mutex_);
    // After the last stream is erased, later deliveries for this label go back to `pending`.
    std::erase(window(label).streams, stream);
}

void EventHub::close_all() {
    std::lock_guard lock(mutex_);
    for (auto& [label, w] : windows_) {
        // Streams are only closed, not removed; each one's release still comes from whoever opened
        // it.
        for (const auto& stream : w.streams) stream->close();
    }
}

std::optional<nlohmann::json> event_from_script(std::string_view script) {
    // The shell builds the script around the message; find the message again by building the
    // script for a known one and taking its fixed text before and after.
    const std::string probe = shell::event_script("e", 0, nullptr);
    const std::string message =
        nlohmann::json{{"event", "e"}, {"id", 0}, {"payload", nullptr}}.dump();
    const auto at = probe.find(message);
    if (at == std::string::npos) return std::nullopt;
    const std::string_view before(probe.data(), at);
    const std::string_view after(probe.data() + at + message.size());
    // The size check keeps the substr length below from going negative when `before` and `after`
    // overlap in a short script.
    if (!script.starts_with(before) || !script.ends_with(after) ||
        script.size() < before.size() + after.size()) {
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(
        script.substr(before.size(), script.size() - before.size() - after.size()), nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

void RecordingWindowBackend::record(nlohmann::json entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
}

Result<void> RecordingWindowBackend::create(const shell::WindowOptions& o) {
    record({{"op", "create"},
            {"label", o.label},
            {"url", o.url},
            {"title", o.title},
            {"width", o.width},
            {"height", o.height},
            {"resizable", o.resizable},
            {"center", o.center}});
    return {};
}

Result<void> RecordingWindowBackend::unminimize(std::string_view label) {
    record({{"op", "unminimize"}, {"label", label}});
    return {};
}

Result<void> RecordingWindowBackend::show(std::string_view label) {
    record({{"op", "show"}, {"label", label}});
    return {};
}

Result<void> RecordingWindowBackend::hide(std::string_view label) {
    record({{"op", "hide"}, {"label", label}});
    return {};
}

Result<void> RecordingWindowBackend::focus(std::string_view label) {
    record({{"op", "focus"}, {"label", label}});
    return {};
}

Result<void> RecordingWindowBackend::close(std::string_view label) {
    record({{"op", "close"}, {"label", label}});
    shell::WindowEvent event{shell::WindowEvent::Kind::close_requested};
    // The application's handler may set close_prevented; without an attached app the close always
    // goes through.
    if (app_) app::handle_window_event(*app_, label, event);
    if (event.close_prevented) return {};
    // Only an unprevented close is logged as destroyed, then the bridge is told and the window
    // list drops the label, in that order.
    record({{"op", "destroyed"}, {"label", label}});
    if (bridge_) bridge_->window_closed(label);
    if (app_) app_->windows().forget(label);
    return {};
}

Result<void> RecordingWindowBackend::eval(std::string_view label, const std::string& script) {
    auto message = event_from_script(script);
    if (!message) {
        std::cerr << "tovira_test_server: not an event script for " << label << ": " << script
                  << '\n';
        // Any script other than an event script is refused and logged to stderr, since nothing
        // here can run it.
        return std::unexpected("not an event script");
    }
    // The message is re-serialised, so deliveries carry nlohmann's dump of the parsed JSON rather
    // than the original text.
    events_.deliver(std::string(label), message->dump());
    return {};
}

nlohmann::json RecordingWindowBackend::log() const {
    std::lock_guard lock(mutex_);
    // Returns a copy so the caller can serialise it after the lock is released.
    return log_;
}

Result<void> HeadlessApp::add_tray(shell::TrayIcon icon) {
    // Stored only; nothing here shows or reads the tray icon again.
    tray_ = std::move(icon);
    return {};
}

void HeadlessApp::exit(int code) {
    std::lock_guard lock(mutex_);
    // Only records the code; the process keeps running.
    exit_code_ = code;
}

std::optional<int> HeadlessApp::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

void RecordingNotifier::show(const std::string& title, const std::string& body) {
    std::lock_guard lock(mutex_);
    shown_.push_back({{"title", title}, {"body", body}});
}

nlohmann::json RecordingNotifier::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

Result<void> RecordingOpener::open(const std::string& url) {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    return {};
}

nlohmann::json RecordingOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

}  // namespace tovira::e2e
