#pragma once
// Sections of Gurbani (a shabad, an Ang, a Bani at one of four lengths) and the small readers they share
// with the line on screen, the snapshot, the running orders and the search.
//
// Every function runs on the connection it is given (a read connection, or the write connection under the
// db lock of Core), and none takes a lock. None reports a database error: a failure reads as none, an empty list or false, and a stored row
// that cannot be read is left out.
//
// A Section is a generic JSON object with the keys
//   kind   "ang", "shabad" or "bani"
//   key    the key exactly as asked ("G:1", "1", "2")
//   title  "Ang N" | the first line's `uni` (null when it has none) | the Bani's name
//   meta   meta_line of the first line | the Bani's transliterated name
//   items  the stored verses in reading order, never empty; Bani lines add `para`, `header`, `mangal`
//   prev, next  the neighbouring Ang key ("G:6") or shabad id ("12") of the same book, or null; null for a Bani
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/database.h"
#include "db/gurbani_commits.h"

using SqlParam = std::variant<int64_t, std::string>;

// Integers in keys: an optional "+" or "-", then ASCII digits only, within the signed 64-bit range.
std::optional<int64_t> parse_key_integer(std::string_view text);

// The section of `kind` and `key`; `bani_length` is the setting of that name ("short", "medium", "extra",
// anything else reads the long form). None when the kind or key does not fit or nothing is stored.
std::optional<nlohmann::json> build_section(Db& db, std::string_view kind, std::string_view key,
                                            std::string_view bani_length);

// The parts of a Section besides its kind and key.
template <class Item>
struct SectionParts {
  nlohmann::json title, meta, prev, next;
  std::vector<Item> items;
};

// One line of a section kept as its stored text, with only what the snapshot reads of every line taken out.
struct SectionLine {
  std::string data;     // the stored Verse, as text
  nlohmann::json head;  // its `id` and `uni`, those it has; null when the stored value is not an object
  bool bani = false;    // a Bani line, which carries its row's `para`, `header` and `mangal`
  nlohmann::json para, header, mangal;
};
using SectionOutline = SectionParts<SectionLine>;

// The same section as build_section, from the same statements, without parsing every line whole: the
// snapshot wants one whole line at most and the `id` and `uni` of the others.
std::optional<SectionOutline> outline_section(Db& db, std::string_view kind, std::string_view key,
                                              std::string_view bani_length);

// The rows the section of `kind` and `key` is read from, as build_section reads them: for a Bani, the verses
// its rows name at that length, read from `db`.
SectionRows section_rows(Db& db, std::string_view kind, std::string_view key, std::string_view bani_length);

// The line exactly as it stands among the items of build_section's section.
nlohmann::json section_item(const SectionLine& line);

// json_text of build_section's section of `kind` and `key`, made from its outline: the answer to a long Bani
// is written without parsing its lines.
std::string section_text(std::string_view kind, std::string_view key, const SectionOutline& outline);

// The flag column of bani_verses that marks the lines of a Bani at that length.
const char* bani_length_column(std::string_view bani_length);

// One stored verse by id.
std::optional<nlohmann::json> load_verse(Db& db, int64_t id);

// The first column of every row of `sql` parsed as JSON, in row order. Rows that are not JSON text are
// skipped; a failing statement ends the list with the rows read so far.
std::vector<nlohmann::json> query_data_rows(Db& db, std::string_view sql, const std::vector<SqlParam>& params);

bool page_exists(Db& db, std::string_view book, int64_t page);

// "Ang N, writer, raag", each part only when the verse has it.
std::string meta_line(const nlohmann::json& verse);

// A heading rather than a line of the shabad: it names a Mahalla, or has fewer than four Gurmukhi words.
bool is_header_line(std::string_view text);

// The first line of the shabad that is not a heading (of its first six), else its first line.
std::optional<std::string> shabad_label(Db& db, std::string_view key);
