/*
 * Keeps the shell's windows in a table keyed by label and reaches it on the UI thread. Emitting an
 * event and closing a window are posted and return at once; listing monitors, opening a window and
 * switching on GPU compositing wait for the UI thread to finish. An entry starts with add_window,
 * gets its web view from set_view, and leaves through the window's destroy signal, which also ends
 * the event loop once the table is empty. Rectangles and sizes handed to callers are in physical
 * pixels, while GTK itself is given logical ones.
 */
#include "shell/gtk/gtk_shell.h"

#include <algorithm>

#include "base/utf8.h"
#include "shell/gtk/ui_thread.h"
#include "shell/gtk/web_views.h"

namespace {

// Turns GTK's logical pixels into physical ones: at scale 2, a 1280x800 monitor at x 1280 becomes
// 2560x1600 at x 2560. A negative width or height becomes 0, since the conversion to unsigned
// would otherwise wrap it to a huge number.
Rect physical(const GdkRectangle& r, int scale) {
  return Rect{r.x * scale, r.y * scale, uint32_t(std::max(0, r.width * scale)),
              uint32_t(std::max(0, r.height * scale))};
}

// Runs in the page's top frame with the event's name and JSON text as arguments, never as script text.
constexpr const char* kDeliver = "if (window.mirevalt) window.mirevalt.__deliver(event, payload);";

}  // namespace

std::filesystem::path GtkShell::app_data_dir() { return std::filesystem::path(g_get_user_data_dir()) / kAppIdentifier; }

void GtkShell::emit(const std::string& event, const std::string& payload_json) {
  // The work may run after the caller has returned, so it owns its strings and holds the shell.
  // Both texts are repaired first because a GVariant string must be valid UTF-8.
  post_to_ui([self = shared_from_this(), event = repair_utf8(event), payload = repair_utf8(payload_json)] {
    for (auto& [label, w] : self->windows_) {
      // A window between add_window and set_view has no view yet; it misses the event, as nothing
      // is kept for later.
      if (!w.scripted || !w.view) continue;
      GVariantDict args;
      g_variant_dict_init(&args, nullptr);
      g_variant_dict_insert(&args, "event", "s", event.c_str());
      g_variant_dict_insert(&args, "payload", "s", payload.c_str());
      // The length -1 means the script ends at its NUL, and the null world name picks the page's
      // own script world, where `mirevalt` lives. There is no callback, so a failure in the page
      // is not reported here.
      webkit_web_view_call_async_javascript_function(w.view, kDeliver, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                     nullptr, nullptr, nullptr);
    }
  });
}

std::vector<MonitorInfo> GtkShell::monitors() {
  return call_on_ui([] {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      int scale = gdk_monitor_get_scale_factor(monitor);
      GdkRectangle frame, work_area;
      gdk_monitor_get_geometry(monitor, &frame);
      gdk_monitor_get_workarea(monitor, &work_area);
      const char* model = gdk_monitor_get_model(monitor);
      // GTK may know no model name; the monitor is then listed with an empty one.
      out.push_back(MonitorInfo{model ? model : "", physical(frame, scale), physical(work_area, scale)});
    }
    return out;
  });
}

std::optional<std::string> GtkShell::open_window(const WindowSpec& wanted) {
  return call_on_ui([self = shared_from_this(), wanted]() -> std::optional<std::string> {
    // Destroying runs forget at once, so the old entry is gone before add_window stores the new
    // one. In the other order the label would already point to the new window and the old one
    // could no longer be found.
    if (GtkWindow* old = self->find(wanted.label)) gtk_widget_destroy(GTK_WIDGET(old));
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, wanted.title.c_str());
    gtk_window_set_default_size(window, int(wanted.width), int(wanted.height));
    self->add_window(wanted.label, window);
    WebKitWebView* view = make_plain_view(self->web_context());
    self->set_view(wanted.label, view, false);
    GdkDisplay* display = gdk_display_get_default();
    // An index past the last monitor is ignored and the window opens at its normal size: with two
    // monitors, index 1 goes full screen and index 2 does not.
    if (wanted.monitor && *wanted.monitor < size_t(gdk_display_get_n_monitors(display))) {
      GdkRectangle frame;
      gdk_monitor_get_geometry(gdk_display_get_monitor(display, int(*wanted.monitor)), &frame);
      gtk_window_move(window, frame.x, frame.y);
      gtk_window_fullscreen_on_monitor(window, gtk_window_get_screen(window), int(*wanted.monitor));
    }
    webkit_web_view_load_uri(view, wanted.url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window));
    return std::nullopt;
  });
}

void GtkShell::close_window(const std::string& label) {
  post_to_ui([self = shared_from_this(), label] {
    // Looked up only when the work runs, as the window may have been closed since the call.
    if (GtkWindow* window = self->find(label)) gtk_widget_destroy(GTK_WIDGET(window));
  });
}

void GtkShell::use_gpu_compositing() {
  call_on_ui([self = shared_from_this()] {
    auto it = self->windows_.find("main");
    if (it == self->windows_.end() || !it->second.view) return;
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(it->second.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  });
}

void GtkShell::add_window(const std::string& label, GtkWindow* window) {
  // Replaces whatever entry the label had, without a view until set_view is called. The signal
  // below carries a plain pointer, so the shell must outlive the window.
  windows_[label] = Window{window};
  g_signal_connect(
      window, "destroy",
      G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<GtkShell*>(self)->forget(GTK_WINDOW(w)); }), this);
}

void GtkShell::set_view(const std::string& label, WebKitWebView* view, bool scripted) {
  // `at` throws for an unknown label, so add_window has to come first.
  Window& w = windows_.at(label);
  w.view = view;
  w.scripted = scripted;
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
}

WebKitWebContext* GtkShell::web_context() {
  if (!context_) {
    context_ = make_web_context(app_data_dir() / "webview",
                                std::filesystem::path(g_get_user_cache_dir()) / kAppIdentifier / "webview");
  }
  return context_;
}

std::optional<Rect> GtkShell::monitor_work_area(const std::string& label) {
  GtkWindow* window = find(label);
  // A GTK window has a native one only once it is realised; before that its monitor is unknown and
  // the answer is empty.
  GdkWindow* native = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!native) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return physical(area, gdk_monitor_get_scale_factor(monitor));
}

std::optional<PixelSize> GtkShell::outer_size(const std::string& label) {
  GtkWindow* window = find(label);
  if (!window) return std::nullopt;
  // The size the window was made with: GTK learns the frame only once a window manager has framed the
  // window, and by then the manager may already have shrunk it to fit the screen.
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
  return PixelSize{uint32_t(std::max(0, width * scale)), uint32_t(std::max(0, height * scale))};
}

void GtkShell::maximise(const std::string& label) {
  if (GtkWindow* window = find(label)) gtk_window_maximize(window);
}

GtkWindow* GtkShell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.window;
}

void GtkShell::forget(GtkWindow* window) {
  // Matched by pointer rather than label, so a newer window under the same label keeps its entry.
  std::erase_if(windows_, [window](const auto& entry) { return entry.second.window == window; });
  if (windows_.empty()) gtk_main_quit();
}
