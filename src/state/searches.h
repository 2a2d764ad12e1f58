#pragma once
// A search as the operator's search and the phone remote run it.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

struct Core;

// The answer of search_verses, read on a read connection in one read transaction (total and items describe
// the same commit), through the searched text kept in memory. Throws SearchError and DbError.
nlohmann::json search_lines(Core& core, std::string_view q, std::string_view kind,
                            const std::optional<std::string>& source, uint64_t page);
