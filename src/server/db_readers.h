#pragma once
// Readers of gurbani.db that the phone remote lists from. Each runs with the db lock of Core held.
// Their home is the database and running-order modules; until those are built, db_readers_standin.cpp
// answers as an empty database does.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "db/database.h"

// A SearchResult object, or the search's error text.
std::variant<nlohmann::json, std::string> search_verses(Db& db, const std::string& q, const std::string& kind,
                                                        const std::optional<std::string>& source, uint64_t page);
// Arrays of BaniRow and of Sequence objects.
nlohmann::json load_banis(Db& db);
nlohmann::json load_sequences(Db& db);
