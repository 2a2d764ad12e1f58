/*
 * Converts a Display to and from JSON by expanding the one field list three ways: into a generic
 * value, a table of readers and a streaming writer. For each field, overloads of to_value,
 * read_field and write_value chosen by its type do the work, so a field of a new type needs all
 * three to compile or read.
 */
#include "state/display.h"

#include <cmath>

namespace {

nlohmann::json to_value(bool v) { return v; }
nlohmann::json to_value(const std::string& v) { return v; }
nlohmann::json to_value(const TextList& v) { return v; }
nlohmann::json to_value(uint16_t v) { return v; }
nlohmann::json to_value(float v) {
  // JSON has no NaN or infinity. Finite values widen exactly, so 0.4f appears as about
  // 0.4000000059604645.
  if (!std::isfinite(v)) return nullptr;
  return static_cast<double>(v);
}
nlohmann::json to_value(const Padding& v) {
  nlohmann::json a = nlohmann::json::array();
  for (float f : v) a.push_back(to_value(f));
  return a;
}

void read_padding(json_read::Cursor& in, Padding& out) {
  constexpr const char* kExpected = "an array of length 4";
  if (in.peek() != json_read::Next::Array) in.fail_type(kExpected);
  Padding p{};
  in.enter_array();
  size_t taken = 0;
  while (taken < 4 && in.next_element()) p[taken++] = in.read_f32();
  if (taken < 4) in.fail_length(taken, kExpected);
  in.end_fixed_array(4, "fewer elements in array");
  out = p;
}

void write_value(json_write::Out& out, bool v) { out.value(v); }
void write_value(json_write::Out& out, const std::string& v) { out.value(v); }
void write_value(json_write::Out& out, float v) { out.value(v); }
void write_value(json_write::Out& out, uint16_t v) { out.value(v); }
void write_value(json_write::Out& out, const TextList& v) {
  out.begin_array();
  for (const auto& s : v) out.value(s);
  out.end_array();
}
void write_value(json_write::Out& out, const Padding& v) {
  out.begin_array();
  for (float f : v) out.value(f);
  out.end_array();
}

template <class T>
void read_field(json_read::Cursor& in, T& out) {
  using json_read::read_into;
  read_into(in, out);
}
// Not a template, so overload resolution prefers it to the general read_field for a Padding.
void read_field(json_read::Cursor& in, Padding& out) { read_padding(in, out); }

const json_read::Field<Display> kFields[] = {
#define X(type, name, def) {#name, [](json_read::Cursor& in, Display& d) { read_field(in, d.name); }},
    DISPLAY_FIELDS(X)
#undef X
};

}  // namespace

nlohmann::json display_to_json(const Display& d) {
  nlohmann::json j = nlohmann::json::object();
#define X(type, name, def) j[#name] = to_value(d.name);
  DISPLAY_FIELDS(X)
#undef X
  return j;
}

void read_into(json_read::Cursor& in, Display& out) {
  // Starts from the defaults, which stay wherever read_record sets nothing. `out` is assigned only
  // after it returns, so an exception leaves the old look whole.
  Display d;
  json_read::read_record(in, d, "struct Display", kFields);
  out = std::move(d);
}

void write_record(json_write::Out& out, const Display& d) {
  out.begin_object();
#define X(type, name, def) \
  out.key(#name);          \
  write_value(out, d.name);
  DISPLAY_FIELDS(X)
#undef X
  out.end_object();
}
