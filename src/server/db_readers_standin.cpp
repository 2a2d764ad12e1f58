/*
 * Answers as a database without rows would, never touching the Db, while still checking the search
 * kind.
 */
#include "server/db_readers.h"

std::variant<nlohmann::json, std::string> search_verses(Db&, const std::string& q, const std::string& kind,
                                                        const std::optional<std::string>&, uint64_t) {
  // A blank query is answered before kind is checked, so it succeeds even with an unknown kind,
  // and without perPage.
  if (q.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json{{"items", nlohmann::json::array()}, {"total", 0}};
  if (kind != "first_start" && kind != "first_any" && kind != "word" && kind != "english")
    return std::string("unknown search type");
  return nlohmann::json{{"items", nlohmann::json::array()}, {"perPage", 40}, {"total", 0}};
}

nlohmann::json load_banis(Db&) { return nlohmann::json::array(); }
nlohmann::json load_sequences(Db&) { return nlohmann::json::array(); }
