#pragma once
// What the core needs of the desktop shell. The GTK shell implements it for the program; tests and the
// harness implement it without any window system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct Rect {
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
};

struct MonitorInfo {
  std::string name;  // may be empty
  Rect frame;        // physical pixels
  Rect work_area;    // without panels and task bars
};

// A second window of the program showing a local address (the sangat screen).
struct WindowSpec {
  std::string label;
  std::string url;
  std::string title;
  std::optional<size_t> monitor;  // full screen on that monitor when it exists
  uint32_t width = 1280, height = 720;  // inner size otherwise
};

class Shell {
 public:
  virtual ~Shell() = default;
  // The per-user application data folder joined with the application identifier.
  virtual std::filesystem::path app_data_dir() = 0;
  // Sends an event to every web view of the program. `payload_json` is JSON text. Safe from any thread.
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  // Opens a window (closing one with the same label first); answers an error text on failure.
  virtual std::optional<std::string> open_window(const WindowSpec& window) = 0;
  virtual void close_window(const std::string& label) = 0;
  // Turns on GPU compositing in the main window, which starts without it: only the camera's video on its way
  // to the live picture needs it, and it costs the page's web process about 80 MB.
  virtual void use_gpu_compositing() = 0;
};

// The application identifier: the name of the data folder.
inline constexpr const char* kAppIdentifier = "org.mirevalt.app";
inline constexpr const char* kProductName = "Velkoran Rere";
