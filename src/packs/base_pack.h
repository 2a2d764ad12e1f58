#pragma once
// The base pack: the list of books, the Banis with their order of lines, and the lines they need, imported
// all or nothing.
#include <optional>
#include <string>
#include <string_view>

struct Core;

inline constexpr uint64_t kBasePackUnpackedLimit = 256ull << 20;

// Unpacks and reads the whole pack before the database is touched, then stores it in one transaction.
// Answers the failure text, or nothing on success.
std::optional<std::string> import_base_pack(Core& core, std::string_view bytes);
