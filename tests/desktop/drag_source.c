/* A small window at a fixed place whose whole area can be dragged, carrying one address as a
 * link (text/uri-list) and as text, the way a browser or a file manager offers it; with --text,
 * only text. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static const char* address;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data,
                             guint info, guint time, gpointer user_data) {
    (void)widget, (void)context, (void)time, (void)user_data;
    if (info == 0) {
        gchar* uris[] = {(gchar*)address, NULL};
        gtk_selection_data_set_uris(data, uris);
    } else {
        gtk_selection_data_set_text(data, address, -1);
    }
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int text_only = argc == 3 && strcmp(argv[1], "--text") == 0;
    if (argc != 2 && !text_only) {
        fprintf(stderr, "usage: %s [--text] <address>\n", argv[0]);
        return 2;
    }
    address = argv[argc - 1];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), 1000, 100);
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new(address));
    gtk_container_add(GTK_CONTAINER(window), area);
    static const GtkTargetEntry targets[] = {{"text/uri-list", 0, 0}, {"text/plain", 0, 1}};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, targets + text_only, 2 - text_only,
                        GDK_ACTION_COPY | GDK_ACTION_LINK | GDK_ACTION_MOVE);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_drag_data_get), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
