#pragma once
// What Gurbani is stored: lines and Angs per book, lines and Banis in all, and the last finished download.
#include <nlohmann/json.hpp>

#include "db/database.h"

// {banis, sources: [{id, name, namePa, pages, verses}], syncedAt, verses}, read under one hold of the db
// lock. Never fails: a failing statement gives an empty list, 0 or null.
nlohmann::json load_db_status(Db& db);
