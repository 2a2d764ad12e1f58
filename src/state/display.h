/*
 * Defines the display settings from a single macro list, so that the members, their defaults,
 * their JSON names and their order cannot drift apart. Each user defines X, expands DISPLAY_FIELDS
 * and undefines X again: the struct below does it for its members, and the conversions do it for
 * the generic value, the reader table and the writer. A field is therefore added, renamed or
 * removed in the list alone. Renaming one also changes its key in saved JSON, and inserting one in
 * the middle moves every later field in the array form.
 */
#pragma once
// The look of the outputs: 63 fields, part of Settings and of every saved look, sent in every snapshot.
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_reader.h"
#include "base/json_writer.h"

using TextList = std::vector<std::string>;
using Padding = std::array<float, 4>;

// X(type, name, default), in declaration order: the order of settings.json and of the array form.
#define DISPLAY_FIELDS(X)                                          \
  X(bool, larivaar, false)                                         \
  X(std::string, vishraam, "off")                                  \
  X(std::string, vishraam_source, "sttm")                          \
  X(TextList, translations, TextList{"en.bdb"})                    \
  X(TextList, translit, TextList{})                                \
  X(TextList, order, (TextList{"gur", "tl", "tr", "info", "next"})) \
  X(bool, show_next, false)                                        \
  X(bool, show_info, true)                                         \
  X(bool, show_gur, true)                                          \
  X(TextList, muted, TextList{})                                   \
  X(bool, divider, false)                                          \
  X(std::string, bar_style, "solid")                               \
  X(std::string, corner_text, "")                                  \
  X(std::string, corner_image, "")                                 \
  X(std::string, corner_pos, "none")                               \
  X(float, corner_size, 100.0f)                                    \
  X(bool, corner_clock, false)                                     \
  X(float, bar_pad, 1.0f)                                          \
  X(float, tr_gap, 0.4f)                                           \
  X(float, size, 3.4f)                                             \
  X(float, trans_size, 50.0f)                                      \
  X(float, translit_size, 45.0f)                                   \
  X(float, info_size, 30.0f)                                       \
  X(float, next_size, 55.0f)                                       \
  X(float, full_scale, 135.0f)                                     \
  X(float, line_height, 1.45f)                                     \
  X(float, letter_spacing, 0.0f)                                   \
  X(std::string, gur_font, "sans")                                 \
  X(std::string, custom_font, "")                                  \
  X(uint16_t, gur_weight, 600)                                     \
  X(std::string, tr_font, "ui")                                    \
  X(bool, tr_italic, false)                                        \
  X(bool, tl_italic, true)                                         \
  X(std::string, bar_color, "#0b3d91")                             \
  X(std::string, text_color, "#ffffff")                            \
  X(std::string, bg_color, "#0b1b33")                              \
  X(std::string, gur_color, "")                                    \
  X(std::string, tr_color, "")                                     \
  X(std::string, tl_color, "")                                     \
  X(std::string, info_color, "")                                   \
  X(std::string, next_color, "")                                   \
  X(std::string, vis_long_color, "#ff6b6b")                        \
  X(std::string, vis_short_color, "#ffd23f")                       \
  X(std::string, accent_color, "#f2a33a")                          \
  X(std::string, position, "bottom")                               \
  X(std::string, align, "center")                                  \
  X(std::string, valign, "center")                                 \
  X(float, bar_opacity, 100.0f)                                    \
  X(float, bar_width, 100.0f)                                      \
  X(float, bar_offset, 0.0f)                                       \
  X(float, bar_radius, 0.0f)                                       \
  X(std::string, bar_accent, "line")                               \
  X(std::string, shadow, "none")                                   \
  X(std::string, bg_mode, "solid")                                 \
  X(std::string, bg_color2, "#1d3b78")                             \
  X(std::string, bg_image, "")                                     \
  X(float, bg_dim, 45.0f)                                          \
  X(float, bg_blur, 0.0f)                                          \
  X(bool, vignette, true)                                          \
  X(bool, animations, true)                                        \
  X(std::string, transition, "fade")                               \
  X(Padding, padding, (Padding{0, 0, 0, 0}))                       \
  X(float, ann_size, 90.0f)

// The defaults live in the members, so a plain `Display d;` is already the complete standard look,
// and reading starts from one. Equality is generated too and compares the members in list order,
// stopping at the first difference; a new field joins the comparison without further work. Floats
// compare by value, so a look holding a NaN is not equal even to its own copy.
struct Display {
// X(float, size, 3.4f) becomes `float size = 3.4f;`. A default that contains commas needs its own
// parentheses in the list, as `order` and `padding` have: the preprocessor does not treat braces
// as grouping and would otherwise split the default into extra macro arguments. TextList{"en.bdb"}
// has no comma and does without them.
#define X(type, name, def) type name = def;
  DISPLAY_FIELDS(X)
#undef X
  bool operator==(const Display&) const = default;
};

// The generic JSON value form sent in snapshots: keys sorted, floats widened to double, non-finite as null.
nlohmann::json display_to_json(const Display& d);

// Replaces the whole of `out` instead of merging into it: a field that the input does not set ends
// at its default, not at the value `out` held before. Being in the same namespace as Display, it
// is found by argument-dependent lookup when a template makes an unqualified call to read_into.
void read_into(json_read::Cursor& in, Display& out);
// Writes the keys in list order, unlike display_to_json, whose object sorts them, so the two texts
// of one look differ in order. Floats are handed to the writer as floats, without the widening to
// double.
void write_record(json_write::Out& out, const Display& d);
