#pragma once
// BaniDB's verse object turned into the stored line: its eleven keys, translations reduced to their text,
// the commentary kept only on request, and the four transliterations the program shows.
#include <nlohmann/json.hpp>

// Never fails: whatever is missing or of another type becomes null or is left out.
nlohmann::json verse_from_banidb(const nlohmann::json& verse, bool keep_teeka);
