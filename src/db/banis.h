#pragma once
// The stored Banis and a random shabad. Called with the db lock of Core held; failures read as nothing.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "db/database.h"

// One object per readable row of `banis`, by id: {gurmukhi, hindi, id, token, translit, uni}.
std::vector<nlohmann::json> load_banis(Db& db);

// A shabad of book G, drawn uniformly over its stored lines (a long shabad is likelier).
std::optional<int64_t> random_shabad_id(Db& db);
