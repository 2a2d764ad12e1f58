#pragma once
// Running orders: named lists of the parts of a programme, stored in table `sequences`, and the four
// ready-made ones. Every call runs with the db lock of Core held and takes no lock itself.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "db/database.h"

// Stores `items` as compact JSON text. With an id, that row is replaced; an id that no row has, or no id,
// makes a new row. Answers the row's id; throws DbError.
int64_t save_sequence(Db& db, std::optional<int64_t> id, std::string_view name, const nlohmann::json& items);

// Every running order as {id, items, name}, ordered by name without regard to case. Items that are not
// valid JSON read as an empty array; rows that cannot be read are left out.
nlohmann::json load_sequences(Db& db);

// Parts of running orders, as {key, label, type}.
nlohmann::json bani_item(Db& db, int64_t bani_id);
nlohmann::json shabad_item(Db& db, int64_t shabad_id);
nlohmann::json message_item(std::string_view text);

// Throws DbError.
void delete_sequence(Db& db, int64_t id);

// Repairs shabad labels saved as heading lines, then adds the ready-made running orders once, when Banis
// are stored. Swallows every database failure.
void seed_sequences(Db& db);

// Forgets that the ready-made running orders were added and seeds again, which brings back each one whose
// name no running order has now. Throws DbError when the flag cannot be removed.
void restore_sequences(Db& db);
