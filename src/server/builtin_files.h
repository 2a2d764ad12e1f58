#pragma once
// The pages, the renderer and its fonts, built into the program and served from memory as stored.
#include <span>
#include <string_view>

struct BuiltinFile {
  std::string_view name;
  std::string_view bytes;
};

namespace builtin {
std::string_view landing_page();
std::string_view overlay_page();
std::string_view viewer_page();
std::string_view remote_page();
std::string_view render_js();
std::string_view render_css();
// The 13 fonts that render.css asks for, in their fixed order.
std::span<const BuiltinFile> fonts();
}  // namespace builtin
