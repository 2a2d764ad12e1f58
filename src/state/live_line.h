#pragma once
// What the outputs show now.
#include <cstdint>
#include <optional>
#include <string>

struct LiveLine {
  std::optional<int64_t> verse;  // verse id
  std::string kind;              // the open section
  std::string key;
  std::optional<std::string> announcement;  // a message shown instead of the line
  bool visible = false;
  bool overview = false;

  bool operator==(const LiveLine&) const = default;
};
