/*
 * Brings the program up in a fixed order and then runs the GTK loop until the last window closes.
 * The empty main window is shown first, the setup hook then supplies the command handler, and only
 * after that are the web context, the view and the page made. A fresh random token goes both to
 * the page's script and to the page server, which compares them on each command.
 */
#include "shell/gtk/run_shell.h"

#include <cstdio>
#include <random>

#include "shell/gtk/app_origin.h"
#include "shell/gtk/bridge_script.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/web_views.h"

namespace {

// Joins four random 32-bit values as 32 hex digits. Zero padding keeps the length fixed: 0x2a is
// written as "0000002a", and `part` has room for eight digits and the NUL.
std::string new_token() {
  std::random_device random;
  std::string token;
  char part[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(part, sizeof part, "%08x", unsigned(random()));
    token += part;
  }
  return token;
}

// A picture that cannot be read leaves the window without that size of icon; nothing else changes.
void set_window_icons(EmbeddedTable icons) {
  GList* list = nullptr;
  for (const EmbeddedFile& row : icons) {
    std::string png = unpack_embedded(row);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns the picture, so the list takes its own reference before the loader is
      // released.
      if (GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader)) list = g_list_append(list, g_object_ref(picture));
    }
    g_object_unref(loader);
  }
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

GtkWindow* make_main_window(const MainWindowConfig& config) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  GdkGeometry smallest{};
  smallest.min_width = config.min_width;
  smallest.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &smallest, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  return window;
}

}  // namespace

int run_shell(const ShellConfig& config, const SetupHook& setup) {
  // Comes before any web process starts, because those processes inherit this environment.
  set_web_process_memory_rules();
  g_set_prgname(kAppIdentifier);
  g_set_application_name(config.main.title.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "%s could not start: there is no graphical display to show its window on "
                 "(DISPLAY or WAYLAND_DISPLAY is not set, or names a display that cannot be opened).\n",
                 kProductName);
    return 1;
  }
  // Has to precede the setup hook: if this thread were not known as the UI thread, call_on_ui
  // would wait here for a loop that is not running yet.
  ui_thread_init();
  set_window_icons(config.icons);

  auto shell = std::make_shared<GtkShell>();
  GtkWindow* window = make_main_window(config.main);
  shell->add_window("main", window);
  gtk_widget_show_all(GTK_WIDGET(window));

  // Lives on this stack frame, which lasts as long as gtk_main runs. The handler and the view are
  // filled in below, before the page is loaded and can send requests.
  PageServer server{config.page_files, nullptr, new_token(), nullptr};
  try {
    server.handle_command = setup(*shell);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s could not start: %s\n", kProductName, e.what());
    return 1;
  }
  WebKitWebContext* context = shell->web_context();
  server.main_view = make_main_view(context, bridge_script(server.token));
  if (config.prepare_main_view) config.prepare_main_view(server.main_view);
  shell->set_view("main", server.main_view, true);
  register_page_scheme(context, &server);
  webkit_web_view_load_uri(server.main_view, kAppPageUrl);
  gtk_main();
  return 0;
}
