/*
 * Collects the lines of one section (an Ang, a shabad or a Bani) with its title, a short
 * description and the keys of its neighbours. The same templates serve two forms: one parses each
 * line into JSON for `build_section`, the other keeps the stored text for `outline_section`, whose
 * result `section_text` joins into the finished answer. `section_parts` chooses the query by kind,
 * and a key that can't be read or a section without lines gives none. Database errors while
 * building a section end as a missing value or a shorter list, not as an exception. Separate
 * helpers name the rows a section rests on and pick a shabad's label.
 */
#include "db/sections.h"

#include <charconv>
#include <limits>

#include "base/json_members.h"
#include "base/json_text.h"
#include "base/json_written.h"
#include "base/unicode.h"
#include "db/verse_store.h"

using nlohmann::json;

namespace {

// SQLite numbers parameters from 1, so the first value goes to ?1; `visit` calls the `bind` that
// fits the type each value holds.
void bind_all(Query& q, const std::vector<SqlParam>& params) {
  int index = 1;
  for (const auto& p : params) {
    std::visit([&](const auto& v) { q.bind(index, v); }, p);
    ++index;
  }
}

// The single integer a statement answers; none for no row, NULL, another type or an error.
std::optional<int64_t> query_integer(Db& db, std::string_view sql, const std::vector<SqlParam>& params) {
  try {
    Query q = db.query(sql);
    bind_all(q, params);
    // MAX or MIN over no rows still answers one row, holding NULL; the type check turns that into
    // none.
    if (q.step() && q.type(0) == SQLITE_INTEGER) return q.int64(0);
  } catch (const DbError&) {
  }
  return std::nullopt;
}

// Reads the first row only; NULL, another type or a database error gives none, just like a missing
// row.
std::optional<std::string> query_text(Db& db, std::string_view sql, const std::vector<SqlParam>& params) {
  try {
    Query q = db.query(sql);
    bind_all(q, params);
    if (q.step() && q.type(0) == SQLITE_TEXT) return q.text(0);
  } catch (const DbError&) {
  }
  return std::nullopt;
}

// Neighbour keys are text in the answer, like the key that was asked for: 12 becomes "12", and no
// neighbour becomes null.
json decimal_or_null(std::optional<int64_t> id) { return id ? json(std::to_string(*id)) : json(nullptr); }

// Lines parsed whole: the items of the Section that build_section answers.
struct WholeLines {
  using Item = json;
  // With exceptions turned off, damaged text comes back as a discarded value, so one bad line is
  // left out instead of ending the section.
  static std::optional<json> read(const std::string& data) {
    json verse = json::parse(data, nullptr, false);
    if (verse.is_discarded()) return std::nullopt;
    return verse;
  }
  static bool is_object(const json& item) { return item.is_object(); }
  static const json& whole(const json& item) { return item; }
  static void set_bani_keys(json& item, json para, json header, json mangal) {
    item["para"] = std::move(para);
    item["header"] = std::move(header);
    item["mangal"] = std::move(mangal);
  }
};

// Lines kept as text with only `id` and `uni` read out: the snapshot parses one line whole at most.
struct OutlineLines {
  using Item = SectionLine;
  static std::optional<SectionLine> read(std::string data) {
    // The members are read before `data` is moved into the line; afterwards the text would be gone
    // from here.
    auto head = read_members(data, {"id", "uni"});
    if (!head) return std::nullopt;
    SectionLine line;
    line.data = std::move(data);
    line.head = std::move(*head);
    return line;
  }
  static bool is_object(const SectionLine& line) { return line.head.is_object(); }
  static json whole(const SectionLine& line) { return section_item(line); }
  static void set_bani_keys(SectionLine& line, json para, json header, json mangal) {
    // The flag makes the three keys appear in the output even when their values are null.
    line.bani = true;
    line.para = std::move(para);
    line.header = std::move(header);
    line.mangal = std::move(mangal);
  }
};

// None stands for a section that does not exist or cannot be read.
template <class Lines>
using PartsOf = std::optional<SectionParts<typename Lines::Item>>;

// The first column of every row as a line; rows that are not JSON text are skipped.
template <class Lines>
std::vector<typename Lines::Item> read_rows(Db& db, std::string_view sql, const std::vector<SqlParam>& params) {
  std::vector<typename Lines::Item> rows;
  try {
    Query q = db.query(sql);
    bind_all(q, params);
    while (q.step()) {
      if (q.type(0) != SQLITE_TEXT) continue;
      if (auto row = Lines::read(q.text(0))) rows.push_back(std::move(*row));
    }
  } catch (const DbError&) {
    // Prepare or bind: no rows; a failing step keeps the rows read before it.
  }
  return rows;
}

// An Ang key: the book before the colon, the Ang number after it.
std::optional<std::pair<std::string, int64_t>> ang_key(std::string_view key) {
  // Splits at the first colon: "G:12" gives book "G" and page 12. "G:" and "G:1:2" give none,
  // since what follows the colon must be an integer as a whole.
  size_t colon = key.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto page = parse_key_integer(key.substr(colon + 1));
  if (!page) return std::nullopt;
  return std::pair{std::string(key.substr(0, colon)), *page};
}

template <class Lines>
PartsOf<Lines> ang_section(Db& db, std::string_view key) {
  auto ang = ang_key(key);
  if (!ang) return std::nullopt;
  const auto& [book, page] = *ang;
  // `id` settles the order of lines that share a `line_no`, so the same Ang is listed the same way
  // each time.
  auto items = read_rows<Lines>(db, "SELECT data FROM verses WHERE source=?1 AND page=?2 ORDER BY line_no, id",
                                {book, page});
  if (items.empty()) return std::nullopt;
  json prev = nullptr, next = nullptr;
  // Page 0 marks lines without an Ang, so Ang 1 gets no previous key even if such lines exist.
  if (page >= 2 && page_exists(db, book, page - 1)) prev = book + ":" + std::to_string(page - 1);
  // The last representable Ang has no successor; page + 1 would overflow.
  if (page < std::numeric_limits<int64_t>::max() && page_exists(db, book, page + 1))
    next = book + ":" + std::to_string(page + 1);
  // Must come before `items` is moved into the result, as it reads the first line.
  json meta = meta_line(Lines::whole(items.front()));
  return SectionParts<typename Lines::Item>{"Ang " + std::to_string(page), std::move(meta), std::move(prev),
                                            std::move(next), std::move(items)};
}

template <class Lines>
PartsOf<Lines> shabad_section(Db& db, std::string_view key) {
  auto id = parse_key_integer(key);
  if (!id) return std::nullopt;
  auto items = read_rows<Lines>(db, "SELECT data FROM verses WHERE shabad_id=?1 ORDER BY page, line_no, id", {*id});
  if (items.empty()) return std::nullopt;
  // The neighbours are looked up within one book, taken from a single row of the shabad.
  auto book = query_text(db, "SELECT source FROM verses WHERE shabad_id=?1 LIMIT 1", {*id});
  if (!book) return std::nullopt;
  // Takes the nearest lower id that exists, so gaps are stepped over: with ids 3, 7 and 9 in the
  // book, shabad 7 has "3" before it and "9" after. Ids of 0 or below are never offered as a
  // previous shabad.
  auto prev = query_integer(db, "SELECT MAX(shabad_id) FROM verses WHERE source=?1 AND shabad_id>0 AND shabad_id<?2",
                            {*book, *id});
  auto next = query_integer(db, "SELECT MIN(shabad_id) FROM verses WHERE source=?1 AND shabad_id>?2", {*book, *id});
  // One form returns a reference into `items`, the other a temporary that this reference keeps
  // alive. The title and description are therefore taken before `items` is moved.
  const json& first = Lines::whole(items.front());
  json title = nullptr;
  if (first.is_object() && first.contains("uni")) title = first["uni"];
  json meta = meta_line(first);
  return SectionParts<typename Lines::Item>{std::move(title), std::move(meta), decimal_or_null(prev),
                                            decimal_or_null(next), std::move(items)};
}

// A bani_verses column that must be an integer or NULL.
bool integer_or_null(const Query& q, int col, json& out) {
  // The comma expression stores JSON null and then returns true. For any other type the caller
  // drops the row.
  if (q.type(col) == SQLITE_NULL) return out = nullptr, true;
  if (q.type(col) != SQLITE_INTEGER) return false;
  out = q.int64(col);
  return true;
}

// The Bani's name becomes the title and its transliteration the description; it has no neighbours.
// A missing Bani, or one whose two names are not both text, gives none, while a single damaged
// line is just skipped.
template <class Lines>
PartsOf<Lines> bani_section(Db& db, std::string_view key, std::string_view bani_length) {
  auto id = parse_key_integer(key);
  if (!id) return std::nullopt;
  std::string name, translit;
  std::vector<typename Lines::Item> items;
  try {
    Query info = db.query("SELECT uni, translit FROM banis WHERE id=?1");
    info.bind(1, *id);
    if (!info.step() || info.type(0) != SQLITE_TEXT || info.type(1) != SQLITE_TEXT) return std::nullopt;
    name = info.text(0);
    translit = info.text(1);
  } catch (const DbError&) {
    return std::nullopt;
  }
  std::string sql =
      "SELECT v.data, b.para, b.header, b.mangal FROM bani_verses b\n"
      "                 JOIN verses v ON v.id = b.verse_id\n"
      "                 WHERE b.bani_id=?1 AND b.";
  // A column name can't be a bound parameter, so it is joined into the statement. It comes from
  // `bani_length_column`, which answers one of four fixed names, so the caller's text does not
  // become SQL.
  sql += bani_length_column(bani_length);
  sql += "=1 ORDER BY b.seq";
  // Held outside the `try` so that a failed prepare or bind gives none, while a failing step
  // further down keeps the lines already read.
  std::optional<Query> rows;
  try {
    rows.emplace(db.query(sql));
    rows->bind(1, *id);
  } catch (const DbError&) {
    return std::nullopt;
  }
  try {
    while (rows->step()) {
      json para, header, mangal;
      if (rows->type(0) != SQLITE_TEXT || !integer_or_null(*rows, 1, para) || !integer_or_null(*rows, 2, header))
        continue;
      // `mangal` starts as JSON null, which is what a NULL column should give; a type other than
      // text or NULL skips the row.
      if (rows->type(3) == SQLITE_TEXT) mangal = rows->text(3);
      else if (rows->type(3) != SQLITE_NULL) continue;
      auto verse = Lines::read(rows->text(0));
      // Only an object can carry the three keys; anything else is a damaged row.
      if (!verse || !Lines::is_object(*verse)) continue;
      Lines::set_bani_keys(*verse, std::move(para), std::move(header), std::move(mangal));
      items.push_back(std::move(*verse));
    }
  } catch (const DbError&) {
    // A failing step ends the list.
  }
  if (items.empty()) return std::nullopt;
  return SectionParts<typename Lines::Item>{name, translit, nullptr, nullptr, std::move(items)};
}

// The length matters only for a Bani; an unknown kind gives none.
template <class Lines>
PartsOf<Lines> section_parts(Db& db, std::string_view kind, std::string_view key, std::string_view bani_length) {
  if (kind == "ang") return ang_section<Lines>(db, key);
  if (kind == "shabad") return shabad_section<Lines>(db, key);
  if (kind == "bani") return bani_section<Lines>(db, key, bani_length);
  return std::nullopt;
}

// The line as json_text writes section_item(line), added to `out`: its stored text taken as it stands where
// it is in that form already, which is every line a download stores.
void append_item(std::string& out, const SectionLine& line) {
  // Text that is not in the written form is parsed and written anew, which costs more but gives
  // the same shape of output.
  auto members = written_object_members(line.data);
  if (!members) {
    out += json_text(section_item(line));
    return;
  }
  if (!line.bani) {
    out += line.data;
    return;
  }
  // The row's three keys take their places in key order, over any the stored verse has.
  const std::pair<std::string_view, const json*> added[] = {
      {"header", &line.header}, {"mangal", &line.mangal}, {"para", &line.para}};
  out += '{';
  bool first = true;
  // The comma goes before each member but the first, so the caller need not know which one is
  // last.
  auto put = [&](std::string_view member) {
    if (!first) out += ',';
    first = false;
    out += member;
  };
  auto put_added = [&](const auto& member) {
    put("\"" + std::string(member.first) + "\":" + json_text(*member.second));
  };
  // A merge of two lists in key order. Stored {"first":"a","header":2,"uni":"x"} with row values
  // header 5, mangal null, para 1 becomes
  // {"first":"a","header":5,"mangal":null,"para":1,"uni":"x"}.
  size_t next = 0;
  for (const WrittenMember& m : *members) {
    while (next < std::size(added) && added[next].first < m.key) put_added(added[next++]);
    // The stored member is dropped but `next` stays put, so the row's own value is written before
    // the following member or by the loop after this one.
    if (next < std::size(added) && added[next].first == m.key) continue;
    put(m.text);
  }
  while (next < std::size(added)) put_added(added[next++]);
  out += '}';
}

}  // namespace

// Accepts an optional sign and decimal digits, nothing else: "+12" is 12 and "-3" is -3, while
// "12a", " 12" and a number too large for 64 bits give none.
std::optional<int64_t> parse_key_integer(std::string_view text) {
  size_t digits_from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  // Covers both the empty text and a lone sign, and so makes reading `text[0]` below valid.
  if (digits_from == text.size()) return std::nullopt;
  // Without this check "+-5" would pass, because `from_chars` accepts the "-5" left once the plus
  // is cut off.
  for (size_t i = digits_from; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  // from_chars takes a minus sign but no plus sign.
  std::string_view number = text[0] == '+' ? text.substr(1) : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Digits alone can still overflow; `ec` reports that.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// Any other value, the empty one included, selects "taksal". The result goes straight into SQL
// text, so it has to remain a fixed column name.
const char* bani_length_column(std::string_view bani_length) {
  if (bani_length == "short") return "sgpc";
  if (bani_length == "medium") return "medium";
  if (bani_length == "extra") return "buddha";
  return "taksal";
}

// The parsed form of the answer. `section_text` writes the same seven members by hand, so a member
// added here has to be added there too.
std::optional<json> build_section(Db& db, std::string_view kind, std::string_view key, std::string_view bani_length) {
  auto parts = section_parts<WholeLines>(db, kind, key, bani_length);
  if (!parts) return std::nullopt;
  json s = json::object();
  s["kind"] = kind;
  s["key"] = key;
  s["title"] = std::move(parts->title);
  s["meta"] = std::move(parts->meta);
  s["items"] = std::move(parts->items);
  s["prev"] = std::move(parts->prev);
  s["next"] = std::move(parts->next);
  return s;
}

// The result holds neither kind nor key, which is why `section_text` asks for both again.
std::optional<SectionOutline> outline_section(Db& db, std::string_view kind, std::string_view key,
                                              std::string_view bani_length) {
  return section_parts<OutlineLines>(db, kind, key, bani_length);
}

// Describes what a section depends on, so that a commit can be compared with it. A key that can't
// be read leaves the default value; a Bani also lists its verse ids, as its lines may come from
// anywhere in `verses`.
SectionRows section_rows(Db& db, std::string_view kind, std::string_view key, std::string_view bani_length) {
  SectionRows rows;
  if (kind == "ang") {
    if (auto ang = ang_key(key)) rows = {.kind = "ang", .book = ang->first, .page = ang->second};
  } else if (kind == "shabad" || kind == "bani") {
    if (auto id = parse_key_integer(key)) rows = {.kind = std::string(kind), .id = *id};
  }
  if (rows.kind != "bani") return rows;
  try {
    // There is no join with `verses` here, so a listed id counts even when that table has no such
    // line.
    Query q = db.query(std::string("SELECT verse_id FROM bani_verses WHERE bani_id=?1 AND ") +
                       bani_length_column(bani_length) + "=1");
    q.bind(1, rows.id);
    while (q.step()) rows.verses.insert(q.int64(0));
  } catch (const DbError&) {
    // The Bani's lines cannot be read: every commit counts as a change to them.
    rows.kind = "any";
  }
  return rows;
}

json section_item(const SectionLine& line) {
  // The text was checked when it was read, so it parses.
  json item = json::parse(line.data);
  // These assignments replace members of the same name in the stored verse, as the merge in
  // `append_item` does; both ways must give the same item.
  if (line.bani) {
    item["para"] = line.para;
    item["header"] = line.header;
    item["mangal"] = line.mangal;
  }
  return item;
}

std::string section_text(std::string_view kind, std::string_view key, const SectionOutline& outline) {
  // An estimate for `reserve` only: room for the stored text plus some for commas and added keys.
  // A longer answer still fits, at the price of another allocation.
  size_t size = 128;
  for (const SectionLine& line : outline.items) size += line.data.size() + 64;
  std::string text;
  text.reserve(size);  // one block for the whole answer: a long Bani's is megabytes
  // The members in json_text's order.
  text += "{\"items\":[";
  for (size_t i = 0; i < outline.items.size(); ++i) {
    if (i > 0) text += ',';
    append_item(text, outline.items[i]);
  }
  // The order is alphabetical, so a new member belongs in its alphabetical place, not at the end.
  text += "],\"key\":" + json_text(key) + ",\"kind\":" + json_text(kind) + ",\"meta\":" + json_text(outline.meta) +
          ",\"next\":" + json_text(outline.next) + ",\"prev\":" + json_text(outline.prev) +
          ",\"title\":" + json_text(outline.title) + "}";
  return text;
}

// None means either that there is no such line or that its stored text is not valid JSON; callers
// can't tell the two apart.
std::optional<json> load_verse(Db& db, int64_t id) {
  auto data = query_text(db, "SELECT data FROM verses WHERE id=?1", {id});
  if (!data) return std::nullopt;
  json verse = json::parse(*data, nullptr, false);
  if (verse.is_discarded()) return std::nullopt;
  return verse;
}

std::vector<json> query_data_rows(Db& db, std::string_view sql, const std::vector<SqlParam>& params) {
  return read_rows<WholeLines>(db, sql, params);
}

// A database error counts as a page that does not exist, so a neighbour key is left null instead
// of failing the section.
bool page_exists(Db& db, std::string_view book, int64_t page) {
  return query_integer(db, "SELECT 1 FROM verses WHERE source=?1 AND page=?2 LIMIT 1", {std::string(book), page})
      .has_value();
}

// Joins what is known and leaves out the rest: page 5 and writer "A" without a raag give "Ang 5,
// A". With nothing known the result is empty.
std::string meta_line(const json& verse) {
  std::vector<std::string> parts;
  int64_t page = integer_field(verse, "page");
  if (page > 0) parts.push_back("Ang " + std::to_string(page));
  if (verse.is_object()) {
    for (const char* key : {"writer", "raag"}) {
      auto it = verse.find(key);
      if (it != verse.end() && it->is_string()) parts.push_back(it->get<std::string>());
    }
  }
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) line += ", ";
    line += parts[i];
  }
  return line;
}

// A line counts as a heading if it holds one of the two marker texts or has fewer than four words
// with a Gurmukhi letter. Gurmukhi digits lie beyond the range tested, so three words and a verse
// number count as three and make a heading.
bool is_header_line(std::string_view text) {
  if (text.find("ਮਹਲਾ") != std::string_view::npos || text.find("ਮਃ") != std::string_view::npos) return true;
  int gurmukhi_words = 0;
  for (std::string_view word : split_white_space(text)) {
    for (size_t pos = 0; pos < word.size();) {
      CodePoint cp = decode_at(word, pos);
      pos += cp.length;
      if (cp.value >= 0x0A05 && cp.value <= 0x0A5E) {
        ++gurmukhi_words;
        // One letter is enough; going on would count the same word again.
        break;
      }
    }
  }
  return gurmukhi_words < 4;
}

// Chooses the first of the opening lines that is not a heading, or the very first line if all of
// them look like headings. A failed prepare or bind gives none, but a failing step still uses the
// lines read before it.
std::optional<std::string> shabad_label(Db& db, std::string_view key) {
  auto id = parse_key_integer(key);
  if (!id) return std::nullopt;
  std::vector<std::string> lines;
  try {
    // The limit applies to rows, so a row whose `uni` is not text uses up one of the six.
    Query q = db.query("SELECT uni FROM verses WHERE shabad_id=?1 ORDER BY page, line_no, id LIMIT 6");
    q.bind(1, *id);
    try {
      while (q.step())
        if (q.type(0) == SQLITE_TEXT) lines.push_back(q.text(0));
    } catch (const DbError&) {
      // A failing step ends the rows.
    }
  } catch (const DbError&) {
    return std::nullopt;
  }
  for (const auto& line : lines)
    if (!is_header_line(line)) return line;
  if (lines.empty()) return std::nullopt;
  return lines.front();
}
