#pragma once
// Shared test fixtures: a fresh temporary folder and a shell without any window system.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "shell/shell.h"

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirevalt-test-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
};

// Calls `check` with every text one byte away from `seed`: each byte dropped, and each of `bytes` put in
// its place and put before it.
template <class Check>
void each_one_byte_edit(const std::string& seed, const std::string& bytes, Check check) {
  for (size_t at = 0; at < seed.size(); ++at) {
    check(seed.substr(0, at) + seed.substr(at + 1));
    for (char b : bytes) {
      check(seed.substr(0, at) + b + seed.substr(at + 1));
      check(seed.substr(0, at) + b + seed.substr(at));
    }
  }
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Records every event it is asked to emit.
class TestShell : public Shell {
 public:
  explicit TestShell(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() override { return dir_; }
  void emit(const std::string& event, const std::string& payload) override {
    std::lock_guard l(mutex);
    events.emplace_back(event, payload);
  }
  std::vector<MonitorInfo> monitors() override { return monitor_list; }
  std::optional<std::string> open_window(const WindowSpec& window) override {
    std::lock_guard l(mutex);
    windows.push_back(window);
    return std::nullopt;
  }
  void close_window(const std::string& label) override {
    std::lock_guard l(mutex);
    std::erase_if(windows, [&](const WindowSpec& w) { return w.label == label; });
  }
  void use_gpu_compositing() override {}
  std::vector<std::pair<std::string, std::string>> take_events() {
    std::lock_guard l(mutex);
    return std::exchange(events, {});
  }

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<WindowSpec> windows;
  std::vector<MonitorInfo> monitor_list;

 private:
  std::filesystem::path dir_;
};
