#pragma once
// The shell the benchmarks run the core with: a data folder, no windows, events dropped.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

class QuietShell : public Shell {
 public:
  explicit QuietShell(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path app_data_dir() override { return dir_; }
  void emit(const std::string&, const std::string&) override {}
  std::vector<MonitorInfo> monitors() override { return {}; }
  std::optional<std::string> open_window(const WindowSpec&) override { return std::nullopt; }
  void close_window(const std::string&) override {}
  void use_gpu_compositing() override {}

 private:
  std::filesystem::path dir_;
};
