/*
 * Builds the stored line from one BaniDB verse, taking each field by its path so that an absent
 * one becomes null. Translations pass through filtered_sources language by language, while
 * transliterations are copied only when they are text.
 */
#include "banidb/verse.h"

#include "banidb/answer_fields.h"

using nlohmann::json;

namespace {

// One language's translations: the commentary left out unless kept, a source object reduced to its
// `unicode` text, empty entries dropped.
json filtered_sources(const json& sources, bool keep_teeka) {
  json out = json::object();
  for (const auto& [code, entry] : sources.items()) {
    if (code == "ft" && !keep_teeka) continue;
    if (entry.is_null()) continue;
    // A source that is already plain is kept as it is; only objects are searched for their text.
    if (!entry.is_object()) {
      out[code] = entry;
      continue;
    }
    auto text = entry.find("unicode");
    // An object without a usable `unicode` is dropped: {"en": {"bdb": "x", "ss": {"unicode":
    // null}}} leaves only bdb under en.
    if (text != entry.end() && !text->is_null()) out[code] = *text;
  }
  return out;
}

}  // namespace

json verse_from_banidb(const json& verse, bool keep_teeka) {
  json tr = json::object();
  // Any other type here leaves tr an empty object, not null.
  if (const json* translation = field_at(verse, {"translation"}); translation && translation->is_object()) {
    for (const auto& [language, value] : translation->items())
      tr[language] = value.is_object() ? filtered_sources(value, keep_teeka) : value;
  }
  json tl = json::object();
  for (const char* language : {"en", "hi", "ur", "ipa"}) {
    // A missing transliteration leaves its key out, unlike the fields below, which stay present as
    // null.
    if (auto text = text_at(verse, {"transliteration", language})) tl[language] = *text;
  }
  return json{
      {"ascii", value_at(verse, {"verse", "gurmukhi"})},
      {"id", value_at(verse, {"verseId"})},
      {"line", value_at(verse, {"lineNo"})},
      {"page", value_at(verse, {"pageNo"})},
      {"raag", value_at(verse, {"raag", "english"})},
      {"shabadId", value_at(verse, {"shabadId"})},
      {"tl", std::move(tl)},
      {"tr", std::move(tr)},
      {"uni", value_at(verse, {"verse", "unicode"})},
      {"vis", value_at(verse, {"visraam"})},
      {"writer", value_at(verse, {"writer", "english"})},
  };
}
