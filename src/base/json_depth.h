#pragma once
// The nesting of a JSON text, counted without parsing it: stored values are written out again by a
// recursive writer, so readers of outside data refuse deep texts before parsing.
#include <string_view>

// The deepest nesting of arrays and objects in `text` (strings skipped); stops counting past `limit`.
int json_nesting_depth(std::string_view text, int limit);
