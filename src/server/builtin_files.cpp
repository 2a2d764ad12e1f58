/*
 * Builds the web pages, the renderer's script and style sheet and the fonts into the program at
 * compile time and hands them out as views of read-only memory. Each EMBED line has the assembler
 * copy one file in and defines a function returning its bytes; the functions in builtin wrap
 * these, and fonts() pairs each font's bytes with its file name. Nothing is read from disk at run
 * time, so the views stay valid for the whole run.
 */
#include "server/builtin_files.h"

// The files are assembled into read-only data by name; cmake/server_files.cmake passes the source folder
// and makes this file rebuild when any of them changes. This file is the only place that knows how.
#ifndef BUILTIN_ROOT
#error "BUILTIN_ROOT must name the source folder"
#endif

// The assembler sets a label before and after the file's bytes, and the length is the distance
// between the two; no zero byte is added, so the data must not be used as a C string. extern "C"
// keeps the declared names equal to the labels, and .previous returns to the section the compiler
// was filling. BUILTIN_ROOT has to be a string literal, as it is joined to its neighbours.
#define EMBED(symbol, file)                                                        \
  asm(".section .rodata\n.balign 16\n" #symbol "_start:\n.incbin \"" BUILTIN_ROOT \
      "/" file "\"\n" #symbol "_end:\n.previous\n");                              \
  extern "C" const char symbol##_start[], symbol##_end[];                          \
  static std::string_view symbol() { return {symbol##_start, size_t(symbol##_end - symbol##_start)}; }

// Local symbols of this file only: every name carries the same prefix so it cannot meet another.
EMBED(mv_builtin_index, "src/server/pages/index.html")
EMBED(mv_builtin_overlay, "src/server/pages/overlay.html")
EMBED(mv_builtin_viewer, "src/server/pages/viewer.html")
EMBED(mv_builtin_remote, "src/server/pages/remote.html")
EMBED(mv_builtin_render_js, "ui/render.js")
EMBED(mv_builtin_render_css, "ui/render.css")
EMBED(mv_font_01, "ui/fonts/noto-sans-gurmukhi-gurmukhi-400-normal.woff2")
EMBED(mv_font_02, "ui/fonts/noto-sans-gurmukhi-gurmukhi-600-normal.woff2")
EMBED(mv_font_03, "ui/fonts/noto-serif-gurmukhi-gurmukhi-400-normal.woff2")
EMBED(mv_font_04, "ui/fonts/noto-serif-gurmukhi-gurmukhi-600-normal.woff2")
EMBED(mv_font_05, "ui/fonts/mukta-mahee-gurmukhi-400-normal.woff2")
EMBED(mv_font_06, "ui/fonts/mukta-mahee-gurmukhi-700-normal.woff2")
EMBED(mv_font_07, "ui/fonts/baloo-paaji-2-gurmukhi-400-normal.woff2")
EMBED(mv_font_08, "ui/fonts/baloo-paaji-2-gurmukhi-700-normal.woff2")
EMBED(mv_font_09, "ui/fonts/anek-gurmukhi-gurmukhi-400-normal.woff2")
EMBED(mv_font_10, "ui/fonts/anek-gurmukhi-gurmukhi-700-normal.woff2")
EMBED(mv_font_11, "ui/fonts/tiro-gurmukhi-gurmukhi-400-normal.woff2")
EMBED(mv_font_12, "ui/fonts/atkinson-hyperlegible-latin-400-normal.woff2")
EMBED(mv_font_13, "ui/fonts/atkinson-hyperlegible-latin-700-normal.woff2")

namespace builtin {

std::string_view landing_page() { return mv_builtin_index(); }
std::string_view overlay_page() { return mv_builtin_overlay(); }
std::string_view viewer_page() { return mv_builtin_viewer(); }
std::string_view remote_page() { return mv_builtin_remote(); }
std::string_view render_js() { return mv_builtin_render_js(); }
std::string_view render_css() { return mv_builtin_render_css(); }

std::span<const BuiltinFile> fonts() {
  // Static, because the returned span points into it. The names are typed apart from the EMBED
  // lines, so a swapped font must be changed in both places or its name would go with the wrong
  // bytes.
  static const BuiltinFile table[] = {
      {"noto-sans-gurmukhi-gurmukhi-400-normal.woff2", mv_font_01()},
      {"noto-sans-gurmukhi-gurmukhi-600-normal.woff2", mv_font_02()},
      {"noto-serif-gurmukhi-gurmukhi-400-normal.woff2", mv_font_03()},
      {"noto-serif-gurmukhi-gurmukhi-600-normal.woff2", mv_font_04()},
      {"mukta-mahee-gurmukhi-400-normal.woff2", mv_font_05()},
      {"mukta-mahee-gurmukhi-700-normal.woff2", mv_font_06()},
      {"baloo-paaji-2-gurmukhi-400-normal.woff2", mv_font_07()},
      {"baloo-paaji-2-gurmukhi-700-normal.woff2", mv_font_08()},
      {"anek-gurmukhi-gurmukhi-400-normal.woff2", mv_font_09()},
      {"anek-gurmukhi-gurmukhi-700-normal.woff2", mv_font_10()},
      {"tiro-gurmukhi-gurmukhi-400-normal.woff2", mv_font_11()},
      {"atkinson-hyperlegible-latin-400-normal.woff2", mv_font_12()},
      {"atkinson-hyperlegible-latin-700-normal.woff2", mv_font_13()},
  };
  return table;
}

}  // namespace builtin
