#pragma once
// The operator's whole configuration, stored in settings.json and sent whole to and from the main window.
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "state/display.h"

// Action name -> key names joined by "|", sorted by action name in byte order.
using KeyMap = std::map<std::string, std::string>;

struct Preset {
  std::string name;
  Display display;
  bool operator==(const Preset&) const = default;
};

// A timed message.
struct Scheduled {
  std::string id;
  bool on = true;
  std::string time = "18:00";
  std::vector<uint8_t> days;  // 0 = Sunday .. 6; empty = every day
  std::string text;
  uint32_t secs = 60;  // 0 = until removed
  bool operator==(const Scheduled&) const = default;
};

using PresetList = std::vector<Preset>;
using ScheduleList = std::vector<Scheduled>;

// The public Gurbani website whose shabad page the overview links to.
inline constexpr std::string_view kDefaultQrBase = "https://www.searchgurbani.com/shabad?id={id}";

KeyMap default_keys();

// X(type, name, default), in declaration order: the order of settings.json and of the array form.
#define SETTINGS_FIELDS(X)                                  \
  X(Display, display, Display{})                            \
  X(PresetList, presets, PresetList{})                      \
  X(std::string, theme, "auto")                             \
  X(std::string, accent, "kesri")                           \
  X(std::string, ui_font, "atkinson")                       \
  X(std::string, density, "comfortable")                    \
  X(float, ui_scale, 1.0f)                                  \
  X(float, reader_size, 1.6f)                               \
  X(std::string, reader_font, "serif")                      \
  X(bool, reader_translation, true)                         \
  X(bool, reader_translit, false)                           \
  X(std::string, panel_side, "right")                       \
  X(bool, reduce_motion, false)                             \
  X(bool, simple_mode, false)                               \
  X(std::string, ui_lang, "en")                             \
  X(uint16_t, port, 4300)                                   \
  X(bool, lan, false)                                       \
  X(bool, remote_on, false)                                 \
  X(std::string, remote_pin, "")                            \
  X(std::string, bani_length, "long")                       \
  X(uint32_t, autoplay_secs, 8)                             \
  X(bool, shortcuts, true)                                  \
  X(KeyMap, keys, default_keys())                           \
  X(bool, click_shows, true)                                \
  X(std::string, default_search, "first_start")             \
  X(bool, keep_teeka, false)                                \
  X(std::string, qr_base, std::string(kDefaultQrBase))      \
  X(ScheduleList, schedule, ScheduleList{})                 \
  X(bool, setup_done, false)

struct Settings {
#define X(type, name, def) type name = def;
  SETTINGS_FIELDS(X)
#undef X
  bool operator==(const Settings&) const = default;
};

// Readers: a whole record or a json_read::ReadError, never a partly read record.
Settings read_settings(std::string_view text);
Settings read_settings_value(const nlohmann::json& value);
Settings read_settings_record(json_read::Cursor& in);
ScheduleList read_scheduled(json_read::Cursor& in);

// The record as JSON text in declaration order: indented for settings.json, compact for get_settings.
std::string settings_text(const Settings& s, bool pretty);
