/*
 * Reads the saved verses in reading order and packs them into parallel JSON arrays. build_corpus
 * loads the sources, then walks the verses once, opening a run for each shabad and closing it when
 * the next begins; mark_pauses adds the marks to each line on the way. Shabads refer to sources
 * and lines by position, so neither array may be reordered afterwards.
 */
#include "speech/corpus.h"

#include "db/database.h"

using nlohmann::json;

std::string mark_pauses(const std::string& uni, const std::string* vis_json) {
  if (!vis_json) return uni;
  // Parsing without exceptions: malformed JSON comes back as discarded, and the line is kept
  // without marks.
  const json vis = json::parse(*vis_json, nullptr, false);
  if (vis.is_discarded() || !vis.is_object()) return uni;
  const json* marks = nullptr;
  for (const char* source : {"sttm", "igurbani", "sttm2"}) {
    auto it = vis.find(source);
    if (it != vis.end() && it->is_array() && !it->empty()) {
      marks = &*it;
      break;
    }
  }
  if (!marks) return uni;

  std::vector<std::string> words;
  for (size_t start = 0;;) {
    const size_t space = uni.find(' ', start);
    // Two spaces in a row give an empty word, which keeps the later positions in step and lets the
    // join restore the text exactly.
    words.push_back(uni.substr(start, space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  for (const auto& mark : *marks) {
    if (!mark.is_object()) continue;
    auto p = mark.find("p");
    auto t = mark.find("t");
    if (p == mark.end() || t == mark.end() || !p->is_number_integer() || !t->is_string()) continue;
    if (!p->is_number_unsigned() && p->get<int64_t>() < 0) continue;
    const uint64_t at = p->get<uint64_t>();
    if (at >= words.size()) continue;
    std::string& word = words[at];
    // A word takes one mark at most: a second mark for the same position, or a word already ending
    // in one, changes nothing.
    if (!word.empty() && (word.back() == ';' || word.back() == '.')) continue;
    word += t->get_ref<const std::string&>() == "v" ? ";" : ".";
  }
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += ' ';
    text += words[i];
  }
  return text;
}

json build_corpus(Db& db) {
  json sources = json::array();
  {
    Query q = db.query("SELECT id, name_pa, name_en FROM sources");
    while (q.step()) {
      sources.push_back({{"id", q.text(0)}, {"name", q.text_or_null(1).value_or("")}, {"nameEn", q.text_or_null(2).value_or("")}});
    }
  }
  json shabads = json::array(), ids = json::array(), text = json::array(), pages = json::array();
  struct Run {
    size_t source;
    int64_t shabad;
    size_t start;
    int64_t page;
  };
  std::optional<Run> run;
  size_t count = 0;
  // Must run before the new line is counted, since the length is count minus start. Three lines of
  // one shabad and two of the next give starts 0 and 3, lengths 3 and 2.
  auto close_run = [&] {
    if (run) shabads.push_back({run->source, run->shabad, run->start, count - run->start, run->page});
    run.reset();
  };
  Query q = db.query(
      "SELECT id, source, shabad_id, page, uni, json_extract(data, '$.vis') FROM verses\n"
      "  WHERE shabad_id > 0 AND uni <> '' ORDER BY source, shabad_id, page, line_no, id");
  while (q.step()) {
    const int64_t id = q.int64(0);
    const std::string source = q.text(1);
    const int64_t shabad = q.int64(2);
    const int64_t page = q.is_null(3) ? 0 : q.int64(3);
    const std::string uni = q.text(4);
    const std::optional<std::string> vis = q.text_or_null(5);

    size_t index = 0;
    while (index < sources.size() && sources[index]["id"].get_ref<const std::string&>() != source) ++index;
    // A source without a row of its own is added under its id, so the index stays valid.
    if (index == sources.size()) sources.push_back({{"id", source}, {"name", source}, {"nameEn", source}});
    if (run && (run->source != index || run->shabad != shabad)) close_run();
    if (!run) run = Run{index, shabad, count, page};
    ids.push_back(id);
    pages.push_back(page);
    text.push_back(mark_pauses(uni, vis ? &*vis : nullptr));
    ++count;
  }
  // The last run has no following row to close it.
  close_run();
  if (count == 0) throw CorpusError("No Gurbani is saved on this computer yet. Download it in Settings first.");
  return json{{"ids", std::move(ids)}, {"page", std::move(pages)}, {"shabads", std::move(shabads)},
              {"sources", std::move(sources)}, {"text", std::move(text)}};
}
