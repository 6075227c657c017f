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

// Drags that carry addresses (links, files): WebKit would load them in the window.
bool carries_addresses(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
        GCharPtr name(gdk_atom_name(GDK_POINTER_TO_ATOM(t->data)));
        std::string_view target = name ? name.get() : "";
        if (target == "text/uri-list" || target == "_NETSCAPE_URL" || target == "text/x-moz-url") {
            return true;
        }
    }
    return false;
}

[[noreturn]] void fail_startup(const std::string& text) {
    std::fputs(fmt::format("Failed to setup app: {}\n", text).c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

std::string page_uri(const std::string& url) {
    if (url.find("://") != std::string::npos) return url;
    std::string path = url.starts_with('/') ? url.substr(1) : url;
    // The main page lives at the origin's root, where the page's router expects "/".
    if (path == "index.html") path.clear();
    return fmt::format("{}/{}", kOriginName, path);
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
    void on_load_committed(WindowRecord& record);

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
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         auto* r = static_cast<WindowRecord*>(data);
                         if (event == WEBKIT_LOAD_COMMITTED) r->shell->on_load_committed(*r);
                     }),
                     record.get());
    // Handlers connected here run before WebKit's own, which would load a dropped address.
    g_signal_connect(
        view, "drag-motion",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time) -> gboolean {
            if (!carries_addresses(context)) return FALSE;
            gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
            return TRUE;
        }),
        nullptr);
    g_signal_connect(
        view, "drag-drop",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gint, gint, guint time) -> gboolean {
            if (!carries_addresses(context)) return FALSE;
            gtk_drag_finish(context, FALSE, FALSE, time);
            return TRUE;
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

    webkit_web_view_load_uri(record->view, page_uri(options.url).c_str());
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
    bridge_.invoke(caller, message->command, message->args, std::move(answer));
}

void GtkShell::on_load_committed(WindowRecord& record) {
    const gchar* uri = webkit_web_view_get_uri(record.view);
    record.committed_uri = uri ? uri : "";
    // A reloaded or replaced page registers its listeners again; the old ones have no page.
    bridge_.page_replaced(record.label);
}

bool GtkShell::on_decide_policy(WindowRecord& record, WebKitPolicyDecision* decision,
                                WebKitPolicyDecisionType type) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return false;
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    Navigation navigation{
        uri ? uri : "", type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
        webkit_navigation_action_get_mouse_button(action),
        (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_MOD4_MASK |
                      GDK_SUPER_MASK | GDK_META_MASK)) != 0};
    const auto verdict = decide_navigation(navigation, kOriginName, [this](std::string_view url) {
        return hooks_.link_opener && config_.link_scope && config_.link_scope(url);
    });
    switch (verdict) {
        case NavigationVerdict::load:
            return false;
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
    webkit_policy_decision_ignore(decision);
    return true;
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
