#pragma once
// A search as the operator's search and the phone remote run it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

struct Core;

// The answer of search_verses, read on a read connection in one read transaction (total and items describe
// the same commit), through the searched text kept in memory. While that is missing or older than the
// Gurbani, the search runs its statements and the text is read again on a blocking worker (at once on this
// thread when Core has no runtime). Throws SearchError and DbError.
nlohmann::json search_lines(Core& core, std::string_view q, std::string_view kind,
                            const std::optional<std::string>& source, uint64_t page);

// Reads the searched text into memory unless it is current. Throws DbError.
void read_searched_text(Core& core);
// The same on a blocking worker: at start, so the first search finds it.
void read_searched_text_soon(Core& core);
