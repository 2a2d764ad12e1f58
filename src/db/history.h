#pragma once
// The operator's two short lists in gurbani.db: what was put on screen, and the lines saved for later.
// Every call runs with the db lock of Core held.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "db/database.h"

// A line put on screen, as its history row records it.
struct HistoryRow {
  std::string kind, key;
  int64_t verse_id = 0;
  std::string label;
};

// One row per visit to a section: the newest row is updated when it names the same section, otherwise a
// row is added and only the newest 300 are kept. Failures are dropped: the line goes on screen regardless.
void record_history(Db& db, std::string_view kind, std::string_view key, int64_t verse_id, std::string_view label);

// Newest first, as {id, key, kind, label, ts, verseId}; rows that cannot be read are left out.
nlohmann::json load_history(Db& db);
// Throws DbError.
void clear_history(Db& db);

// Newest first, as {key, kind, label, ts, verseId}; rows that cannot be read are left out.
nlohmann::json load_saved(Db& db);
// Removes the line when it is saved, else saves it; true when it is now saved. Throws DbError when the
// line cannot be saved.
bool toggle_saved(Db& db, std::string_view kind, std::string_view key, int64_t verse_id, std::string_view label);
