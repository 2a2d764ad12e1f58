#pragma once
// The program's desktop shell on GTK 3 and WebKitGTK: its windows, their web views and the monitors.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "shell/shell.h"
#include "shell/window_fit.h"

class GtkShell : public Shell, public std::enable_shared_from_this<GtkShell> {
 public:
  std::filesystem::path app_data_dir() override;
  void emit(const std::string& event, const std::string& payload_json) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<std::string> open_window(const WindowSpec& wanted) override;
  void close_window(const std::string& label) override;
  void use_gpu_compositing() override;

  // UI thread only. The shell ends its event loop when the last window is gone.
  void add_window(const std::string& label, GtkWindow* window);
  // Puts `view` into the window; `scripted` views carry the script API and receive the events.
  void set_view(const std::string& label, WebKitWebView* view, bool scripted);
  // The context shared by every web view, made on first use: its storage lives in the data folder, which
  // must not exist before the state initialiser makes it.
  WebKitWebContext* web_context();
  // For the start-up fit of a window (UI thread only): the work area of its monitor and its outer size, in
  // physical pixels, when known.
  std::optional<Rect> monitor_work_area(const std::string& label);
  std::optional<PixelSize> outer_size(const std::string& label);
  void maximise(const std::string& label);

 private:
  struct Window {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool scripted = false;
  };
  GtkWindow* find(const std::string& label);
  void forget(GtkWindow* window);

  WebKitWebContext* context_ = nullptr;
  std::map<std::string, Window> windows_;  // UI thread only
};
