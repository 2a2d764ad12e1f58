#include "site/builtin_files.h"

#include <map>
#include <string>

#include "embedded/server_files.h"

namespace {

using Unpacked = std::map<std::string, std::string, std::less<>>;

// Unpacked once, so that no request pays for it and every answer hands out the same bytes.
const Unpacked& unpacked() {
  static const Unpacked files = [] {
    Unpacked out;
    for (const auto& row : embedded_server_files()) out.emplace(row.key, unpack_embedded(row));
    return out;
  }();
  return files;
}

}  // namespace

std::optional<std::string_view> builtin_file(std::string_view key) {
  auto it = unpacked().find(key);
  if (it == unpacked().end()) return std::nullopt;
  return std::string_view(it->second);
}
