// Test helper: a small window that offers a file for dragging, like a file manager does.
//   drag-source FILE
// Test code only; never shipped.
#include <gtk/gtk.h>

#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 2) return 2;
  // Static, so that the captureless handler below can use it and it lasts through the main loop.
  // The text/uri-list format ends each line with CRLF.
  static std::string uri = std::string(g_filename_to_uri(argv[1], nullptr, nullptr)) + "\r\n";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  // An event box has a GdkWindow of its own, which receives the button press that begins a drag.
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
  g_signal_connect(area, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
                     // The 8 is the bits per unit, so the length counts bytes. This runs when a
                     // drop target asks for the data, not when the drag begins.
                     gtk_selection_data_set(data, gdk_atom_intern("text/uri-list", FALSE), 8,
                                            reinterpret_cast<const guchar*>(uri.data()), int(uri.size()));
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
}
