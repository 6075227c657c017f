/* The floor to compare Tovira against: one GTK window with one WebKitGTK view showing a
 * one-line static page. Flags try the same web view settings the program can use:
 *   --accel-never   hardware acceleration policy NEVER
 *   --accel-always  hardware acceleration policy ALWAYS (WebKit's default) */
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* page =
    "<!doctype html><body style=\"margin:0;background:#1d232a;color:#fff;font:24px sans-serif\">"
    "<p style=\"padding:16px\">Bare WebKitGTK page</p></body>";

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    WebKitSettings* settings = webkit_settings_new();
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--accel-never") == 0) {
            webkit_settings_set_hardware_acceleration_policy(
                settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        } else if (strcmp(argv[i], "--accel-always") == 0) {
            webkit_settings_set_hardware_acceleration_policy(
                settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
        }
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Bare");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new_with_settings(settings);
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
