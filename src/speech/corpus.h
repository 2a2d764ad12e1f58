#pragma once
// The saved Gurbani for the listening engine: every line of a shabad, grouped and in reading order, with
// its pause marks (";" after a word for a long pause, "." for a short one).
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

class Db;

struct CorpusError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// {ids, page, shabads, sources, text}. Throws CorpusError (nothing saved) or DbError.
nlohmann::json build_corpus(Db& db);

// A line's text with the marks of its first non-empty pause-mark source appended to its words.
std::string mark_pauses(const std::string& uni, const std::string* vis_json);
