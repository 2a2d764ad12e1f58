#pragma once
// The pages, the renderer and its fonts: packed into the program at build time and unpacked once, at first
// use, into memory that lives as long as the process. The server answers with these bytes as they are.
#include <optional>
#include <string_view>

// Keys: "/index.html", "/overlay.html", "/viewer.html", "/remote.html", "/render.js", "/render.css", and
// "/fonts/" followed by the name of each font that render.css asks for. Exact match; none for any other key.
std::optional<std::string_view> builtin_file(std::string_view key);
