#include "shell/gtk/application.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "shell/gtk/glib_ptr.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/message_check.h"
#include "shell/gtk/tray.h"
#include "shell/links.h"

namespace tovira::shell::gtk {

namespace {

constexpr const char* kScheme = "tovira";
// Pages live under it; decisions compare addresses with it.
constexpr std::string_view kOriginName = "tovira://localhost";

// Shows `uri` through the page's own router: a history entry and the event routers follow.
std::string route_script(std::string_view uri) {
    return fmt::format(
        "(() => {{ const u = new URL({}); const to = u.pathname + u.search + u.hash;"
        " if (to !== location.pathname + location.search + location.hash) {{"
        " history.pushState(null, '', to); dispatchEvent(new PopStateEvent('popstate')); }} }})();",
        nlohmann::json(std::string(uri))
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Gives every document of a window's main frame a token of its own before any of its scripts
// runs; the page's bridge module sends it with each call, so calls from a document the window
// no longer holds can be told apart.
constexpr const char* kPageTokenScript =
    "Object.defineProperty(window, '__TOVIRA_PAGE__', {value: Array.from("
    "crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(16)).join('-')});";

// The forms of a drag's data that carry addresses (links, files): from them WebKit would load
// a drop in the window, or hand the page the dropped files.
bool is_address_target(GdkAtom atom) {
    GCharPtr name(gdk_atom_name(atom));
    std::string_view target = name ? name.get() : "";
    return target == "text/uri-list" || target == "_NETSCAPE_URL" || target == "text/x-moz-url";
}

struct SelectionDataFree {
    void operator()(GtkSelectionData* data) const { gtk_selection_data_free(data); }
};
using SelectionDataPtr = std::unique_ptr<GtkSelectionData, SelectionDataFree>;

// Where the notice of a failed load lives: not our origin, so the access check never takes it
// for one of our pages.
constexpr const char* kLoadFailureUri = "about:blank";

std::string escaped(const char* text) {
    GCharPtr out(g_markup_escape_text(text ? text : "", -1));
    return out.get();
}

// Our own notice of a page that failed to load: plain text, escaped, no script.
std::string load_failure_page(const char* uri, const char* message) {
    return fmt::format(
        "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Tovira</title>"
        "</head><body style=\"font-family: sans-serif; margin: 2em; overflow-wrap: anywhere;\">"
        "<h1 style=\"font-size: 1.25em;\">This page could not be loaded.</h1>"
        "<p>{}</p><p>{}</p></body></html>",
        escaped(uri), escaped(message));
}

[[noreturn]] void fail_startup(const std::string& text) {
    std::fputs(fmt::format("Failed to setup app: {}\n", text).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

class GtkShell;

// One window with its web view; lives from creation until GTK destroys the window.
struct WindowRecord {
    GtkShell* shell;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    // The address of the document the main frame holds now (set when a load commits).
    std::string committed_uri;
};

class GtkShell final : public AppHandle, public WindowBackend {
  public:
    GtkShell(ShellConfig config, Hooks hooks)
        : config_(std::move(config)),
          hooks_(std::move(hooks)),
          windows_(*this),
          bridge_(windows_, hooks_.opener ? *hooks_.opener : null_opener_, config_.access,
                  hooks_.commands, post_to_main) {}

    int run() {
        // Before GTK's own start-up, which ends the process with its own text and status 1.
        // Only the display is tried: a second launch never starts GTK.
        if (GdkDisplay* display = gdk_display_open(nullptr)) {
            gdk_display_close(display);
        } else {
            const char* name = g_getenv("DISPLAY");
            std::fputs(fmt::format("failed to run the application: cannot open display: {}\n",
                                   name ? name : "")
                           .c_str(),
                       stderr);
            return 101;
        }
        app_.reset(gtk_application_new(config_.app_id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        g_signal_connect(app_.get(), "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                             static_cast<GtkShell*>(self)->on_activate();
                         }),
                         this);
        // Registering is the single-instance check: a second launch only activates the first.
        GError* error = nullptr;
        if (!g_application_register(G_APPLICATION(app_.get()), nullptr, &error)) {
            std::string text = error ? error->message : "registration failed";
            if (error) g_error_free(error);
            std::fputs(fmt::format("failed to run the application: {}\n", text).c_str(), stderr);
            return 101;
        }
        int status = g_application_run(G_APPLICATION(app_.get()), 0, nullptr);
        return exit_code_.value_or(status);
    }

    // AppHandle
    Windows& windows() override { return windows_; }
    std::optional<IconImage> default_window_icon() const override {
        return config_.default_window_icon;
    }
    Result<void> add_tray(TrayIcon icon) override;
    void exit(int code) override {
        exit_code_ = code;
        if (hooks_.run_event) hooks_.run_event(*this, RunEvent::exit_requested);
        g_application_quit(G_APPLICATION(app_.get()));
    }

    // WindowBackend
    Result<void> create(const WindowOptions& options) override;
    Result<void> unminimize(std::string_view label) override {
        return with_window(label, [](WindowRecord& r) { gtk_window_deiconify(r.window); });
    }
    Result<void> show(std::string_view label) override {
        return with_window(label, [](WindowRecord& r) { gtk_widget_show(GTK_WIDGET(r.window)); });
    }
    Result<void> hide(std::string_view label) override {
        return with_window(label, [](WindowRecord& r) { gtk_widget_hide(GTK_WIDGET(r.window)); });
    }
    Result<void> focus(std::string_view label) override {
        return with_window(label, [](WindowRecord& r) { gtk_window_present(r.window); });
    }
    Result<void> close(std::string_view label) override {
        return with_window(label, [](WindowRecord& r) { gtk_window_close(r.window); });
    }
    Result<void> eval(std::string_view label, const std::string& script) override {
        return with_window(label, [&](WindowRecord& r) {
            webkit_web_view_evaluate_javascript(r.view, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
        });
    }

  private:
    struct NullOpener final : UrlOpener {
        Result<void> open(const std::string&) override {
            return std::unexpected("no URL opener is registered");
        }
    };

    template <class F>
    Result<void> with_window(std::string_view label, F&& f) {
        auto it = records_.find(label);
        if (it == records_.end())
            return std::unexpected(fmt::format("window not found: {}", label));
        f(*it->second);
        return {};
    }

    void on_activate();
    void register_scheme();
    void on_scheme_request(WebKitURISchemeRequest* request);
    void on_message(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* reply);
    bool on_decide_policy(WindowRecord& record, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type);
    // Judges a navigation or new-window request and acts on the verdict; `load` is the caller's.
    NavigationVerdict follow_navigation(WindowRecord& record, WebKitNavigationAction* action,
                                        bool new_window);
    void on_load_committed(WindowRecord& record);
    void on_load_failed(WindowRecord& record, const gchar* uri, const GError* error);

    ShellConfig config_;
    Hooks hooks_;
    NullOpener null_opener_;
    Windows windows_;
    Bridge bridge_;
    GObjectPtr<GtkApplication> app_;
    GObjectPtr<WebKitSettings> settings_;
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> records_;
    std::vector<std::unique_ptr<TrayIcon>> trays_;
    bool launched_ = false;
    std::optional<int> exit_code_;
};

void GtkShell::on_activate() {
    if (launched_) {
        // On this desktop a reopen request and a second launch are the same signal.
        if (hooks_.second_instance) hooks_.second_instance(*this, {}, {});
        return;
    }
    launched_ = true;
    // The tray keeps the program alive while every window is hidden.
    g_application_hold(G_APPLICATION(app_.get()));
    register_scheme();
    for (const auto& options : config_.windows) {
        if (auto created = windows_.create(options); !created) fail_startup(created.error());
    }
    // Let the windows map now rather than after the setup hook.
    gdk_display_flush(gdk_display_get_default());
    if (hooks_.setup) {
        if (auto done = hooks_.setup(*this, bridge_); !done) {
            fail_startup(fmt::format("error encountered during setup hook: {}", done.error()));
        }
    }
    if (hooks_.run_event) hooks_.run_event(*this, RunEvent::ready);
}

void GtkShell::register_scheme() {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(
        context, kScheme,
        +[](WebKitURISchemeRequest* request, gpointer self) {
            static_cast<GtkShell*>(self)->on_scheme_request(request);
        },
        this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    settings_.reset(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(settings_.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request) {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    auto page = config_.pages ? config_.pages(path ? path : "/")
                              : Result<Page>(std::unexpected("no pages"));
    if (!page) {
        GErrorPtr error(
            g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, page.error().c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto* body = new std::string(std::move(page->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream.get(), length, page->mime_type.c_str());
}

Result<void> GtkShell::create(const WindowOptions& options) {
    // A window of another site would only stay empty: decide-policy never lets it load.
    auto address = page_address(options.url, kOriginName);
    if (!address) return std::unexpected(address.error());
    auto record = std::make_unique<WindowRecord>();
    record->shell = this;
    record->label = options.label;

    GtkWidget* window = gtk_application_window_new(app_.get());
    record->window = GTK_WINDOW(window);
    gtk_window_set_title(record->window, options.title.c_str());
    gtk_window_set_default_size(record->window, whole_pixels(options.width),
                                whole_pixels(options.height));
    gtk_window_set_resizable(record->window, options.resizable);
    if (options.center) gtk_window_set_position(record->window, GTK_WIN_POS_CENTER);

    // Each view gets its own content manager, so a message tells which window sent it.
    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            content.get(), "tovira", nullptr)) {
        gtk_widget_destroy(window);
        return std::unexpected("the page bridge could not be registered");
    }
    WebKitUserScript* token =
        webkit_user_script_new(kPageTokenScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content.get(), token);
    webkit_user_script_unref(token);
    g_signal_connect(content.get(), "script-message-with-reply-received::tovira",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                         auto* r = static_cast<WindowRecord*>(data);
                         r->shell->on_message(*r, value, reply);
                         return TRUE;
                     }),
                     record.get());

    // Later views share the first one's web process.
    WebKitWebView* related = records_.empty() ? nullptr : records_.begin()->second->view;
    GtkWidget* view =
        related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                          "user-content-manager", content.get(), "settings",
                                          settings_.get(), nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager",
                                          content.get(), "settings", settings_.get(), nullptr));
    record->view = WEBKIT_WEB_VIEW(view);
    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                         auto* r = static_cast<WindowRecord*>(data);
                         return r->shell->on_decide_policy(*r, decision, type);
                     }),
                     record.get());
    // window.open: a new-window request like a link's; no second view is ever made, so the
    // page's call returns null.
    g_signal_connect(view, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action,
                                    gpointer data) -> GtkWidget* {
                         auto* r = static_cast<WindowRecord*>(data);
                         (void)r->shell->follow_navigation(*r, action, true);
                         return nullptr;
                     }),
                     record.get());
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* r = static_cast<WindowRecord*>(data);
                         if (event == WEBKIT_LOAD_COMMITTED) r->shell->on_load_committed(*r);
                     }),
                     record.get());
    // WebKit's own error page is built from the error's text and takes the failed address,
    // which would make it one of our pages.
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const gchar* uri,
                                    GError* error, gpointer data) -> gboolean {
                         auto* r = static_cast<WindowRecord*>(data);
                         r->shell->on_load_failed(*r, uri, error);
                         return TRUE;
                     }),
                     record.get());
    // Runs before WebKit's own handler, which reads the data it asked for: it gets the address
    // forms empty, so a drop keeps only its text. A text field takes the text as WebKit does; a
    // drop anywhere else has no address to load, and no file reaches the page. The data belongs
    // to GTK, so an empty copy goes to WebKit in its place.
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                                    GtkSelectionData* data, guint info, guint time) {
                         if (!is_address_target(gtk_selection_data_get_target(data)) ||
                             gtk_selection_data_get_length(data) <= 0) {
                             return;
                         }
                         SelectionDataPtr empty(gtk_selection_data_copy(data));
                         gtk_selection_data_set(empty.get(), gtk_selection_data_get_data_type(data),
                                                8, nullptr, -1);
                         g_signal_emit_by_name(widget, "drag-data-received", context, x, y,
                                               empty.get(), info, time);
                         g_signal_stop_emission_by_name(widget, "drag-data-received");
                     }),
                     nullptr);
    gtk_container_add(GTK_CONTAINER(window), view);

    g_signal_connect(window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                         auto* r = static_cast<WindowRecord*>(data);
                         WindowEvent event{WindowEvent::Kind::close_requested};
                         if (r->shell->hooks_.window_event) {
                             r->shell->hooks_.window_event(*r->shell, r->label, event);
                         }
                         return event.close_prevented;
                     }),
                     record.get());
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* r = static_cast<WindowRecord*>(data);
                         GtkShell* shell = r->shell;
                         std::string label = r->label;
                         WindowEvent event{WindowEvent::Kind::destroyed};
                         if (shell->hooks_.window_event) {
                             shell->hooks_.window_event(*shell, label, event);
                         }
                         // Nothing may call back into the record once it is gone.
                         g_signal_handlers_disconnect_by_data(r->view, r);
                         g_signal_handlers_disconnect_by_data(
                             webkit_web_view_get_user_content_manager(r->view), r);
                         shell->windows_.forget(label);
                         shell->bridge_.window_closed(label);
                         shell->records_.erase(label);
                     }),
                     record.get());

    webkit_web_view_load_uri(record->view, address->c_str());
    records_.emplace(options.label, std::move(record));
    if (options.visible) {
        gtk_widget_show_all(window);
        if (options.focus) gtk_window_present(GTK_WINDOW(window));
    } else {
        gtk_widget_show(view);
    }
    return {};
}

void GtkShell::on_message(WindowRecord& record, JSCValue* value, WebKitScriptMessageReply* reply) {
    // The reply and its script context must outlive this handler: answers may come later, and
    // the last copy of an answer may die on a worker thread, so they are released on the main one.
    std::shared_ptr<WebKitScriptMessageReply> held(
        webkit_script_message_reply_ref(reply), [](WebKitScriptMessageReply* r) {
            post_to_main([r] { webkit_script_message_reply_unref(r); });
        });
    std::shared_ptr<JSCContext> shared_context(
        JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))),
        [](JSCContext* c) { post_to_main([c] { g_object_unref(c); }); });
    Reply answer = [held, shared_context](Result<std::string> result) {
        if (!result) {
            webkit_script_message_reply_return_error_message(held.get(), result.error().c_str());
            return;
        }
        // The reply goes as its JSON text, which the page parses: a text crosses to the web
        // process in one copy, while a value is serialized object by object on this thread
        // (seconds for a large word list, with the window frozen meanwhile).
        GObjectPtr<JSCValue> out(jsc_value_new_string(shared_context.get(), result->c_str()));
        webkit_script_message_reply_return_value(held.get(), out.get());
    };

    // Refused at once, before WebKit turns the page's message into JSON.
    if (auto within = check_message_value(value); !within) {
        answer(std::unexpected(within.error()));
        return;
    }
    GCharPtr text(jsc_value_to_json(value, 0));
    jsc_context_clear_exception(shared_context.get());
    auto message = read_page_message(text ? text.get() : "");
    if (!message) {
        answer(std::unexpected(message.error()));
        return;
    }
    // Judged from the document the window holds, not from where it may be going: no frame of
    // our windows ever holds another origin's document (decide-policy turns every such
    // navigation away), so a message from a window whose document is ours comes from our page.
    const bool local = same_origin(record.committed_uri, kOriginName);
    Caller caller{record.label, local, local ? std::string() : record.committed_uri};
    bridge_.invoke(caller, message->command, message->args, std::move(answer), message->page);
}

void GtkShell::on_load_committed(WindowRecord& record) {
    const gchar* uri = webkit_web_view_get_uri(record.view);
    record.committed_uri = uri ? uri : "";
    // A reloaded or replaced page registers its listeners again; the old ones have no page.
    // The window's calls wait until the new document's token is read from it: the read runs
    // in whatever document the frame holds when it arrives, never in the replaced one.
    struct Asked {
        GtkShell* shell;
        std::string label;
        std::uint64_t number;
    };
    auto* asked = new Asked{this, record.label, bridge_.page_replaced(record.label)};
    webkit_web_view_evaluate_javascript(
        record.view, "window.__TOVIRA_PAGE__", -1, nullptr, nullptr, nullptr,
        +[](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
            GError* failure = nullptr;
            GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
                WEBKIT_WEB_VIEW(view), result, &failure));
            // No token (a failed read) lets no call through.
            GErrorPtr error(failure);
            std::string token;
            if (value && jsc_value_is_string(value.get())) {
                GCharPtr text(jsc_value_to_string(value.get()));
                if (text) token = text.get();
            }
            asked->shell->bridge_.page_identified(asked->label, asked->number, std::move(token));
        },
        asked);
}

void GtkShell::on_load_failed(WindowRecord& record, const gchar* uri, const GError* error) {
    // Another load took its place.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return;
    // A page of ours that the window already holds stays as it is.
    if (same_origin(record.committed_uri, kOriginName)) return;
    // Only our own addresses start loading (the notice itself is not one of them).
    if (!uri || !same_origin(uri, kOriginName)) return;
    webkit_web_view_load_alternate_html(record.view,
                                        load_failure_page(uri, error ? error->message : "").c_str(),
                                        kLoadFailureUri, nullptr);
}

bool GtkShell::on_decide_policy(WindowRecord& record, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return false;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (follow_navigation(record, action, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) ==
        NavigationVerdict::load) {
        return false;
    }
    webkit_policy_decision_ignore(decision);
    return true;
}

NavigationVerdict GtkShell::follow_navigation(WindowRecord& record, WebKitNavigationAction* action,
                                              bool new_window) {
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    Navigation navigation{
        uri ? uri : "",
        new_window,
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        webkit_navigation_action_get_mouse_button(action),
        (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_MOD4_MASK |
                      GDK_SUPER_MASK | GDK_META_MASK)) != 0,
        webkit_navigation_action_is_user_gesture(action) != FALSE};
    const auto verdict = decide_navigation(navigation, kOriginName, [this](std::string_view url) {
        return hooks_.link_opener && config_.link_scope && config_.link_scope(url);
    });
    switch (verdict) {
        case NavigationVerdict::load:
            break;
        case NavigationVerdict::open_in_browser:
            (void)hooks_.link_opener->open(std::string(navigation.uri));
            break;
        case NavigationVerdict::route_in_page:
            webkit_web_view_evaluate_javascript(record.view, route_script(navigation.uri).c_str(),
                                                -1, nullptr, nullptr, nullptr, nullptr, nullptr);
            break;
        case NavigationVerdict::stay:
            break;
    }
    return verdict;
}

Result<void> GtkShell::add_tray(TrayIcon icon) {
    const auto& held = *trays_.emplace_back(std::make_unique<TrayIcon>(std::move(icon)));
    std::vector<IconImage> images;
    if (held.image) images.push_back(*held.image);
    // The window icon is offered at every packaged size, for hosts that pick or scale.
    const auto& window_icon = config_.default_window_icon;
    if (held.image && window_icon && held.image->rgba == window_icon->rgba) {
        images = config_.icon_sizes;
    }
    return show_status_bar_icon(held, config_.app_id, images);
}

}  // namespace

int run_application(ShellConfig config, Hooks hooks) {
    // Owned by the process: the event loop ends it without running destructors.
    static auto* shell = new GtkShell(std::move(config), std::move(hooks));
    return shell->run();
}

}  // namespace tovira::shell::gtk
