#pragma once
// Finding lines: first letters from the start of a line or anywhere in it, Gurmukhi or ASCII words, and
// English words of the translations. Typed text reaches SQLite only as bound parameters.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/search_memory.h"

inline constexpr int64_t kSearchPageSize = 40;

// An unknown kind, or the count statement failed (the database's own message).
struct SearchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The searched text kept in memory, and the Gurbani version the caller's connection reads (taken before
// its first read).
struct KeptSearch {
  SearchMemory& memory;
  uint64_t gurbani_version;
};

// {items, perPage: 40, total} for page `page` (0 = the first) of the lines matching `q` as `kind`
// ("first_start", "first_any", "word", "english"), lines with an Ang first, book G first among them.
// When `q` gives nothing to search for: {items: [], total: 0}. `source` empty or none: every book.
// With `kept`, matches are found in memory (read first when missing or older); without it, or while
// another thread reads them, by the count and page statements. The caller reads in one transaction (or
// under the db lock) so total and items agree.
nlohmann::json search_verses(Db& db, std::string_view q, std::string_view kind,
                             const std::optional<std::string>& source, uint64_t page,
                             std::optional<KeptSearch> kept = std::nullopt);

// The words of an English query: the text cut at every character that is not a letter or a digit.
std::vector<std::string> english_words(std::string_view text);
// Each word quoted for FTS5, the last one also as a prefix: "love" "god"*
std::string fts_terms(const std::vector<std::string>& words);
// The typed letters as first-letter keys ("*" becomes the one-letter wildcard "?").
std::string typed_first_letters(std::string_view text);
