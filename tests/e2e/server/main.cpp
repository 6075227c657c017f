// tovira_test_server: the application's native side without GTK, over HTTP on 127.0.0.1, so
// that a browser can drive the real pages against the real commands. See tests/e2e/README.md.

#include <httplib.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ranges>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "api/client.h"
#include "app/runtime.h"
#include "app/setup.h"
#include "commands/dispatch.h"
#include "headless.h"
#include "platform/secret_service.h"
#include "shell/access.h"
#include "shell/asset_table.h"
#include "shell/bridge.h"
#include "shell/context.h"
#include "shell/page_request.h"
#include "shell/state_registry.h"

namespace tovira::e2e {
namespace {

struct Options {
    // Zero means any free port, chosen at bind time.
    int port = 0;
    std::filesystem::path data_dir;
    std::optional<std::string> api_base_url;
    std::optional<std::filesystem::path> api_ca;
    // The reminder thread's minute; shortening it lets tests see minute-based reminders quickly.
    std::chrono::milliseconds minute{60'000};
};

constexpr const char* kUsage =
    "usage: tovira_test_server --data-dir DIR [--port N] [--api-base-url URL] [--api-ca FILE] "
    "[--minute-ms N]\n";

[[noreturn]] void usage_error(const std::string& text) {
    std::cerr << "tovira_test_server: " << text << '\n' << kUsage;
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options o;
    bool have_dir = false;
    // Every option except --help takes exactly one value, read from the next argument.
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        // Help is checked before the value, so "--help" alone works as the last argument.
        if (flag == "--help" || flag == "-h") {
            std::cout << kUsage;
            std::exit(0);
        }
        // A flag in last position has no value and ends the program with status 2.
        if (i + 1 >= argc) usage_error("missing value for " + flag);
        const std::string value = argv[++i];
        try {
            if (flag == "--port") {
                o.port = std::stoi(value);
            } else if (flag == "--data-dir") {
                o.data_dir = value;
                have_dir = true;
            } else if (flag == "--api-base-url") {
                o.api_base_url = value;
            } else if (flag == "--api-ca") {
                o.api_ca = value;
            } else if (flag == "--minute-ms") {
                o.minute = std::chrono::milliseconds(std::stoll(value));
            } else {
                usage_error("unknown option " + flag);
            }
        } catch (const std::logic_error&) {
            usage_error("not a number for " + flag + ": " + value);
        }
    }
    // The data directory has no default; every other option does.
    if (!have_dir) usage_error("--data-dir is required");
    return o;
}

Result<api::ApiClient> make_api_client(const Options& o) {
    // With neither override given, the client is built exactly as the desktop program builds it.
    if (!o.api_base_url && !o.api_ca) return api::ApiClient::create();
    api::ClientOptions options;
    // Overriding only the CA keeps the compiled-in base URL, and overriding only the URL keeps the
    // compiled-in roots.
    options.base_url = o.api_base_url.value_or(std::string(api::compiled_in_base_url()));
    if (o.api_ca) {
        std::ifstream in(*o.api_ca, std::ios::binary);
        if (!in) return std::unexpected("cannot read " + o.api_ca->string());
        std::ostringstream text;
        // The CA file is read whole, in binary mode, as PEM text for the client.
        text << in.rdbuf();
        options.root_certificates = text.str();
    } else {
        options.root_certificates = std::string(api::compiled_in_root_certificates());
    }
    return api::ApiClient::create(std::move(options));
}

// The setup hook without the status-bar icon: the data folder given, then the same shared
// states, reminder thread and start-up tasks as the desktop program, with the account server
// and the minute's length from the options.
Result<void> setup(shell::StateRegistry& states, const Options& o,
                   std::shared_ptr<shell::Notifier> notifier, shell::EventEmitter& events) {
    // The folder is created before any state is set up, and a failure stops setup there.
    if (auto made = app::create_data_dir(o.data_dir); !made) return made;
    app::Services services{std::move(notifier), events,
                           std::make_shared<platform::SecretServiceBackend>()};
    // The client is built lazily through this callback; it captures `o` by reference, so the
    // Options must outlive the states.
    services.api_client = [&o] { return make_api_client(o); };
    services.reminder_minute = o.minute;
    return app::setup_states(states, o.data_dir, services);
}

// httplib compresses a body given whole with brotli's slowest quality whenever the caller takes
// br, which Chromium always does: about a second for a large word list. A body given with its
// length goes out as it is; over the loopback its bytes cost less than any compression.
// `owner` keeps the bytes alive until they have been sent.
void send_as_is(httplib::Response& res, std::span<const char> body, const std::string& mime_type,
                std::shared_ptr<const void> owner = nullptr) {
    // An empty body goes through set_content; only non-empty bytes get a content provider.
    if (body.empty()) {
        res.set_content("", mime_type);
        return;
    }
    res.set_content_provider(
        body.size(), mime_type,
        [body, owner](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            return sink.write(body.data() + offset, length);
        });
}

void send_as_is(httplib::Response& res, std::string body, const std::string& mime_type) {
    // The string moves into shared ownership so the provider can keep it alive after this function
    // returns.
    auto kept = std::make_shared<const std::string>(std::move(body));
    send_as_is(res, std::span(*kept), mime_type, kept);
}

void json_reply(httplib::Response& res, const nlohmann::json& value) {
    send_as_is(res, value.dump(), "application/json");
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Example: "  br ;" gives "br ;" after the first step; find_last_not_of then trims the
    // trailing spaces and tabs only.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Whether an Accept-Encoding value lists "br", not refused by a zero weight ("br;q=0").
bool accepts_brotli(std::string_view header) {
    // Example: "gzip, br;q=0" gives item " br;q=0", coding "br" and weight "q=0", which parses to
    // 0 and refuses br.
    for (const auto part : std::views::split(header, ',')) {
        const std::string_view item(part.begin(), part.end());
        const auto semicolon = item.find(';');
        if (lower(trim(item.substr(0, semicolon))) != "br") continue;
        // Only the first "br" item decides; later duplicates are not looked at.
        if (semicolon == std::string_view::npos) return true;
        // A weight is the only parameter a coding takes.
        const std::string weight = lower(trim(item.substr(semicolon + 1)));
        // A parameter other than q= counts as acceptance; "q=0.5" accepts and "q=0.000" refuses.
        return !weight.starts_with("q=") || std::strtod(weight.c_str() + 2, nullptr) > 0;
    }
    return false;
}

std::string request_path(const httplib::Request& req) {
    // The raw target is preferred; the parsed path is the fallback when the target is empty.
    std::string target = req.target.empty() ? req.path : req.target;
    const auto end = target.find_first_of("?#");
    // Query and fragment are cut, e.g. "/index.html?x=1" becomes "/index.html".
    if (end != std::string::npos) target.resize(end);
    return target;
}

int run(int argc, char** argv) {
    const Options options = parse_options(argc, argv);

    // SIGTERM and SIGINT end the server; the process then exits without running destructors,
    // as the desktop program does on "Quit".
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Blocking here, before any thread starts, makes every later thread inherit the mask, so the
    // stop signals reach only the sigwait in the stopper thread.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // Without this, writing to an event stream whose browser went away would kill the process
    // instead of failing the write.
    signal(SIGPIPE, SIG_IGN);

    static shell::ApplicationContext context = shell::create_context_on_thread(
        [] { return shell::build_application_context(shell::generated::embedded_assets); });

    // Statics let the capture-less lambdas below reach these objects, and they outlive the
    // detached threads because the process ends with _Exit.
    static MainLoop loop;
    static EventHub hub;
    static RecordingWindowBackend backend(hub);
    static HeadlessApp app(backend);
    static auto notifier = std::make_shared<RecordingNotifier>();
    static RecordingOpener opener;
    static shell::StateRegistry states;
    // The same runtime state the commands expect, registered before setup adds the rest.
    states.manage(app::Runtime());
    if (const auto& icon = context.default_window_icon) {
        app.set_default_window_icon(shell::IconImage{icon->rgba.data(), icon->width, icon->height});
    }

    static shell::Bridge bridge(
        app.windows(), opener,
        [](const shell::Caller& caller, std::string_view command, const nlohmann::json& args) {
            // Every call is authorised as coming from a local page of the window named by the
            // caller.
            return shell::authorize_page_call(*context.authority, caller.label,
                                              shell::PageOrigin::local(), command, args);
        },
        [](std::string_view command, const nlohmann::json& args, shell::Reply reply) {
            return commands::dispatch_command(states, command, args, std::move(reply));
        },
        [](std::function<void()> task) { loop.post(std::move(task)); });
    // Attached after the bridge exists, because a window close notifies the bridge.
    backend.attach(app, bridge);

    // Start-up on the main loop, as the shell does it: the configured windows, then the hook.
    std::promise<Result<void>> started;
    // Posted before the loop thread starts; the queue keeps it until run() picks it up, so it is
    // the first task.
    loop.post([&] {
        for (const auto& w : context.config.windows) {
            // Windows not marked for creation at start-up are skipped.
            if (!w.create) continue;
            shell::WindowOptions o;
            o.label = w.label;
            o.url = w.url;
            o.title = w.title;
            o.width = w.width;
            o.height = w.height;
            if (auto made = app.windows().create(o); !made) {
                // The first window that fails ends start-up there, and the setup hook never runs.
                started.set_value(std::unexpected(made.error()));
                return;
            }
        }
        started.set_value(setup(states, options, notifier, bridge));
    });
    std::thread main_thread([] { loop.run(); });
    main_thread.detach();
    // The HTTP server is not started until start-up has finished on the loop thread.
    if (auto ready = started.get_future().get(); !ready) {
        std::cerr << "Failed to setup app: " << ready.error() << '\n';
        // _Exit leaves without destructors while the detached loop thread is still blocked in
        // run().
        std::_Exit(1);
    }

    // Maps each asset key to its stored bytes, built once so page requests can serve them without
    // copying.
    static const std::unordered_map<std::string_view, std::span<const char>> stored = [] {
        std::unordered_map<std::string_view, std::span<const char>> by_key;
        for (const auto& entry : shell::generated::embedded_assets.entries) {
            by_key.emplace(entry.key, std::span(reinterpret_cast<const char*>(entry.stored.data()),
                                                entry.stored.size()));
        }
        return by_key;
    }();

    static httplib::Server server;
    server.Post("/ipc", [](const httplib::Request& req, httplib::Response& res) {
        // The same limits as the desktop bridge, before any JSON tree is built.
        if (auto within = shell::check_message_limits(req.body); !within) {
            res.status = 400;
            json_reply(res, {{"error", within.error()}});
            return;
        }
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object() || !body.contains("command") ||
            !body["command"].is_string()) {
            res.status = 400;
            json_reply(res, {{"error", "expected {\"window\", \"command\", \"args\"}"}});
            return;
        }
        shell::Caller caller;
        // Calls without "window" act for "main"; calls without "args" get an empty object.
        caller.label = body.value("window", std::string("main"));
        caller.local = true;
        const std::string command = body["command"];
        const nlohmann::json args = body.contains("args") ? body["args"] : nlohmann::json::object();
        // Shared ownership keeps the promise alive for the reply callback, which may run later on
        // the loop thread after the posted task has returned.
        auto answer = std::make_shared<std::promise<Result<std::string>>>();
        auto answered = answer->get_future();
        loop.post([caller, command, args, answer] {
            bridge.invoke(caller, command, args,
                          [answer](Result<std::string> r) { answer->set_value(std::move(r)); });
        });
        // The HTTP thread blocks here until the command answers.
        const Result<std::string> reply = answered.get();
        // The reply text goes out as written, so the page sees the native JSON unchanged.
        if (reply) {
            send_as_is(res, "{\"ok\":" + *reply + "}", "application/json");
        } else {
            json_reply(res, {{"error", reply.error()}});
        }
    });
    server.Get("/events", [](const httplib::Request& req, httplib::Response& res) {
        const std::string label =
            req.has_param("window") ? req.get_param_value("window") : std::string("main");
        // Opening replays whatever the window received while no page was connected.
        auto stream = hub.open(label);
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [stream](std::size_t, httplib::DataSink& sink) {
                // Once close_all() has run, returning false ends the response and lets the server
                // stop.
                if (stream->closed()) return false;
                // Each call waits at most half a second, so a closed stream is noticed within that
                // time.
                auto message = stream->next(std::chrono::milliseconds(500));
                // A comment line now and then finds a closed connection.
                const std::string chunk = message ? "data: " + *message + "\n\n" : ": idle\n\n";
                return sink.write(chunk.data(), chunk.size());
            },
            [label, stream](bool) { hub.release(label, stream); });
    });
    server.Get("/notifications", [](const httplib::Request&, httplib::Response& res) {
        json_reply(res, notifier->shown());
    });
    server.Get("/opened", [](const httplib::Request&, httplib::Response& res) {
        json_reply(res, opener.opened());
    });
    server.Get("/windows", [](const httplib::Request&, httplib::Response& res) {
        std::promise<nlohmann::json> labels;
        // The window list is read on the loop thread, which owns it; the local promise is captured
        // by reference because get() below waits for the task.
        loop.post([&] { labels.set_value(app.windows().labels()); });
        json_reply(res, {{"windows", labels.get_future().get()}, {"log", backend.log()}});
    });
    // Registered last as the catch-all; paths the asset table cannot resolve get 404 with no body.
    server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        auto page = shell::resolve_page_request(*context.assets, request_path(req));
        if (!page) {
            res.status = 404;
            return;
        }
        // The front end is stored brotli-compressed: a caller that takes br gets those bytes.
        if (const auto it = stored.find(page->key);
            it != stored.end() && accepts_brotli(req.get_header_value("Accept-Encoding"))) {
            res.set_header("Content-Encoding", "br");
            send_as_is(res, it->second, page->mime_type);
        } else {
            // Callers without br, and pages that have no stored entry, get the plain body copied
            // into an owned string.
            send_as_is(res, std::string(page->body.begin(), page->body.end()), page->mime_type);
        }
        // The same path answers with different encodings, so caches must key on Accept-Encoding.
        res.set_header("Vary", "Accept-Encoding");
    });

    // bind_to_any_port returns the chosen port; bind_to_port returns a bool, mapped here to the
    // port or -1.
    const int port = options.port == 0
                         ? server.bind_to_any_port("127.0.0.1")
                         : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "tovira_test_server: cannot listen on 127.0.0.1:" << options.port << '\n';
        return 1;
    }
    std::printf("listening on http://127.0.0.1:%d\n", port);
    // Flushed right away so a parent process reading stdout learns the port before the first
    // request.
    std::fflush(stdout);

    std::thread stopper([stop_signals] {
        int received = 0;
        sigwait(&stop_signals, &received);
        // Ends the open event streams first so their providers return false and server.stop() is
        // not held up by them.
        hub.close_all();
        server.stop();
    });
    stopper.detach();
    server.listen_after_bind();
    std::fflush(stdout);
    std::fflush(stderr);
    // Reached after stop() makes listen_after_bind return; the flushes above are needed because
    // _Exit does not flush.
    std::_Exit(0);
}

}  // namespace
}  // namespace tovira::e2e

int main(int argc, char** argv) { return tovira::e2e::run(argc, argv); }
