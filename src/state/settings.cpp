/*
 * Turns Settings into JSON text and back, expanding SETTINGS_FIELDS once for each direction so
 * that reading and writing cover the same fields in the same order. On the way in, read_settings
 * and read_settings_value both go through read_settings_record, which fills a default Settings
 * from a table of names and reader functions. On the way out, settings_text lets each field's type
 * pick a write_value overload. Presets and timed messages are not generated: their tables and
 * writers must be kept in step by hand.
 */
#include "state/settings.h"

namespace {

using json_read::Cursor;


// Takes the field types that have no overload of their own. A plain overload wins over this
// template on an exact match, but only when declared above the table that calls it, so the Display
// one must stay before kPresetFields.
template <class T>
void read_field(Cursor& in, T& out) {
  using json_read::read_into;
  read_into(in, out);
}
void read_field(Cursor& in, Display& out) { read_into(in, out); }

const json_read::Field<Preset> kPresetFields[] = {
    {"name", [](Cursor& in, Preset& p) { read_field(in, p.name); }},
    {"display", [](Cursor& in, Preset& p) { read_field(in, p.display); }},
};

// A field added to Scheduled needs a row here and a key in its write_value, or it is lost between
// saving and loading.
const json_read::Field<Scheduled> kScheduledFields[] = {
    {"id", [](Cursor& in, Scheduled& s) { read_field(in, s.id); }},
    {"on", [](Cursor& in, Scheduled& s) { read_field(in, s.on); }},
    {"time", [](Cursor& in, Scheduled& s) { read_field(in, s.time); }},
    {"days", [](Cursor& in, Scheduled& s) { read_field(in, s.days); }},
    {"text", [](Cursor& in, Scheduled& s) { read_field(in, s.text); }},
    {"secs", [](Cursor& in, Scheduled& s) { read_field(in, s.secs); }},
};

template <class R, size_t N>
std::vector<R> read_record_list(Cursor& in, const char* struct_name, const json_read::Field<R> (&fields)[N]) {
  if (in.peek() != json_read::Next::Array) in.fail_type("a sequence");
  std::vector<R> items;
  in.enter_array();
  while (in.next_element()) {
    // Begins with the struct's defaults: a Scheduled holds time 18:00 and secs 60 until the
    // table's readers overwrite them.
    R r;
    json_read::read_record(in, r, struct_name, fields);
    items.push_back(std::move(r));
  }
  return items;
}

void read_field(Cursor& in, PresetList& out) { out = read_record_list(in, "struct Preset", kPresetFields); }
void read_field(Cursor& in, ScheduleList& out) { out = read_scheduled(in); }

// X(uint16_t, port, 4300) becomes a row with the key "port" and a function that reads into s.port.
const json_read::Field<Settings> kSettingsFields[] = {
#define X(type, name, def) {#name, [](Cursor& in, Settings& s) { read_field(in, s.name); }},
    SETTINGS_FIELDS(X)
#undef X
};

using json_write::Out;

void write_value(Out& out, bool v) { out.value(v); }
void write_value(Out& out, const std::string& v) { out.value(v); }
void write_value(Out& out, float v) { out.value(v); }
void write_value(Out& out, uint16_t v) { out.value(v); }
void write_value(Out& out, uint32_t v) { out.value(v); }
void write_value(Out& out, const Display& d) { write_record(out, d); }
void write_value(Out& out, const KeyMap& keys) {
  out.begin_object();
  for (const auto& [action, binding] : keys) {
    out.key(action);
    out.value(binding);
  }
  out.end_object();
}
void write_value(Out& out, const PresetList& presets) {
  out.begin_array();
  for (const auto& p : presets) {
    out.begin_object();
    out.key("name");
    out.value(p.name);
    out.key("display");
    write_record(out, p.display);
    out.end_object();
  }
  out.end_array();
}
void write_value(Out& out, const ScheduleList& list) {
  out.begin_array();
  for (const auto& s : list) {
    out.begin_object();
    out.key("id");
    out.value(s.id);
    out.key("on");
    out.value(s.on);
    out.key("time");
    out.value(s.time);
    out.key("days");
    out.begin_array();
    for (uint8_t d : s.days) out.value(d);
    out.end_array();
    out.key("text");
    out.value(s.text);
    out.key("secs");
    out.value(s.secs);
    out.end_object();
  }
  out.end_array();
}

}  // namespace

// In "Enter| " the part after the bar is one space, a key in its own right, so trimming a binding
// would drop it.
KeyMap default_keys() {
  return {
      {"next", "ArrowDown|ArrowRight|PageDown"},
      {"prev", "ArrowUp|ArrowLeft|PageUp"},
      {"show", "Enter| "},
      {"hide", "Escape"},
      {"toggle", "b"},
      {"next_shabad", "n"},
      {"prev_shabad", "p"},
      {"search", "/"},
      {"overview", "o"},
      {"first_line", "Home"},
      {"last_line", "End"},
  };
}

Settings read_settings_record(Cursor& in) {
  Settings s;
  json_read::read_record(in, s, "struct Settings", kSettingsFields);
  return s;
}

ScheduleList read_scheduled(Cursor& in) { return read_record_list(in, "struct Scheduled", kScheduledFields); }

Settings read_settings(std::string_view text) {
  return json_read::read_text<Settings>(text, read_settings_record);
}

Settings read_settings_value(const nlohmann::json& value) {
  return json_read::read_value<Settings>(value, read_settings_record);
}

std::string settings_text(const Settings& s, bool pretty) {
  Out out(pretty);
  out.begin_object();
#define X(type, name, def) \
  out.key(#name);          \
  write_value(out, s.name);
  SETTINGS_FIELDS(X)
#undef X
  out.end_object();
  return out.take();
}
