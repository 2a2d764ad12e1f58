#pragma once
// Writing lines of Gurbani into the verses table, the English full-text index built from them, and the
// small key/value table `meta`. Every call runs with the db lock of Core held.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"

// A stored value counts as an integer only when it is a JSON integer within the signed 64-bit range.
std::optional<int64_t> json_integer(const nlohmann::json& value);
// The integer under `key` of an object; 0 when missing, not an object, or not an integer.
int64_t integer_field(const nlohmann::json& object, std::string_view key);

// Stores one verse with its derived columns. A verse without a usable id is skipped, which is success.
// With `replace` false a stored row of the same id wins. Throws DbError when the database refuses.
void store_verse(Db& db, const nlohmann::json& verse, std::string_view source, bool replace);

// The English text of a verse: the texts of `tr.en` in key order, repeats dropped, joined by a space.
std::string english_text(const nlohmann::json& verse);

// Rebuilds en_fts from the `en` column in one batch. Throws DbError.
void rebuild_english_index(Db& db);

std::optional<std::string> meta_get(Db& db, std::string_view key);
// Database errors are dropped: the value is a convenience, never needed for correctness.
void meta_set(Db& db, std::string_view key, std::string_view value);
