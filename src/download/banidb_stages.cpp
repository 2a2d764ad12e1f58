/*
 * Downloads Gurbani from the BaniDB service in stages and writes it to the database. Every stage
 * repeats one cycle: look at the stop flag, report progress, request, store the answer, pause. The
 * database lock is held for database work and not during a request or a pause. Each Bani, page or
 * shabad is written in one transaction, so a stopped or failed run leaves whole units behind. A
 * request with nothing to give is not a failure: depending on the stage it is skipped or marks the
 * end.
 */
#include "download/banidb_stages.h"

#include <algorithm>
#include <thread>

#include "banidb/answer_fields.h"
#include "banidb/verse.h"
#include "db/verse_store.h"
#include "packs/sync_event.h"
#include "state/core.h"

using nlohmann::json;
using namespace std::chrono_literals;

// Each row is a book with its first and last shabad id, both included; equal ids name a single
// shabad.
const MoreBaniRange kMoreBani[8] = {
    {"B", 41028, 41711}, {"N", 30065, 30081}, {"N", 32520, 32525}, {"R", 31020, 31036},
    {"R", 31040, 31040}, {"R", 31070, 31070}, {"R", 31080, 31092}, {"R", 43000, 43004},
};

namespace {

// Between stored units, so other users of the database and the service get their turn.
void pause(Core& core) { std::this_thread::sleep_for(scaled(60ms, core.endpoints.wait_scale)); }

bool stop_requested(Core& core) { return core.sync_cancel_flag.load(); }

// The settings lock lasts for this one expression, so it is not held while the stage runs.
bool keep_teeka_setting(Core& core) { return core.settings.lock()->keep_teeka; }

constexpr int kMostBackSteps = 2000;

// Keeps a missing value apart from a real 0 in the table.
void bind_integer_or_null(Query& q, int index, std::optional<int64_t> value) {
  if (value) q.bind(index, *value);
  else q.bind_null(index);
}

// One Bani: its row, its order of lines (old rows first removed) and the lines not yet stored.
void store_bani(Db& db, const json& entry, const json& answer, bool keep_teeka) {
  const int64_t id = integer_at(entry, {"ID"}).value_or(0);
  // The Bani's source is used for all its lines; an answer that names none counts as book G.
  const std::string book = text_at(answer, {"baniInfo", "source", "sourceId"}).value_or("G");
  Transaction transaction(db);
  db.query("INSERT OR REPLACE INTO banis(id,token,gurmukhi,uni,translit,hindi,source) VALUES (?1,?2,?3,?4,?5,?6,?7)")
      .bind(1, id)
      .bind(2, text_at(entry, {"token"}).value_or(""))
      .bind(3, text_at(entry, {"gurmukhi"}).value_or(""))
      .bind(4, text_at(entry, {"gurmukhiUni"}).value_or(""))
      .bind(5, text_at(entry, {"transliteration"}).value_or(""))
      .bind(6, text_at(entry, {"transliterations", "hindi"}).value_or(""))
      .bind(7, book)
      .run();
  // Without this, a Bani that now has fewer lines would keep the tail of its former order, since
  // REPLACE only overwrites rows that clash with new ones.
  db.query("DELETE FROM bani_verses WHERE bani_id=?1").bind(1, id).run();
  int64_t seq = 0;
  for (const json& item : array_at(answer, {"verses"})) {
    const json verse = verse_from_banidb(value_at(item, {"verse"}), keep_teeka);
    // Not replacing keeps a line that is already stored, along with its own source and its writer
    // and raag, which a Bani's answer does not add here.
    store_verse(db, verse, book, false);
    Query insert = db.query(
        "INSERT OR REPLACE INTO bani_verses(bani_id,seq,verse_id,para,header,mangal,sgpc,medium,taksal,buddha) "
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)");
    insert.bind(1, id).bind(2, seq++).bind(3, integer_at(verse, {"id"}).value_or(0));
    bind_integer_or_null(insert, 4, integer_at(item, {"paragraph"}));
    bind_integer_or_null(insert, 5, integer_at(item, {"header"}));
    if (auto mangal = text_at(item, {"mangalPosition"})) insert.bind(6, *mangal);
    else insert.bind_null(6);
    int index = 7;
    // The keys must follow the column order sgpc, medium, taksal, buddha, bound at 7 to 10. A
    // missing flag reads as 1, so the line stays in at that length.
    for (const char* key : {"existsSGPC", "existsMedium", "existsTaksal", "existsBuddhaDal"})
      insert.bind(index++, integer_at(item, {key}).value_or(1));
    insert.run();
  }
  transaction.commit();
}

// The lines of one shabad answer under `book`, each with the shabad's writer and raag.
void store_shabad(Db& db, const std::string& book, const json& answer, bool keep_teeka) {
  // The answer gives writer and raag once for the shabad, so they are copied into each verse. They
  // have no column of their own and live in the `data` text.
  const json writer = value_at(answer, {"shabadInfo", "writer", "english"});
  const json raag = value_at(answer, {"shabadInfo", "raag", "english"});
  Transaction transaction(db);
  for (const json& item : array_at(answer, {"verses"})) {
    json verse = verse_from_banidb(item, keep_teeka);
    verse["writer"] = writer;
    verse["raag"] = raag;
    store_verse(db, verse, book, true);
  }
  transaction.commit();
}

// Runs one stored unit under the database lock; a database error ends the run (the transaction rolled back).
template <class F>
std::optional<RunOutcome> store(Core& core, F write) {
  // The lock is released on return, before the caller pauses. An empty result means the unit was
  // stored.
  auto db_lock = core.db.lock();
  try {
    write(**db_lock);
  } catch (const DbError& e) {
    return RunOutcome::failed(e.what());
  }
  return std::nullopt;
}

std::string decimal(int64_t n) { return std::to_string(n); }

// The download's requests end their waits (pacer, 429, retry) as soon as the operator presses Stop.
BanidbLink download_link(Core& core) {
  BanidbLink link = banidb_link(core);
  // The link points at the flag in `core`, so it must not outlive `core`.
  link.stop = &core.sync_cancel_flag;
  return link;
}

// How an answer ends the run, if it does: stopped while waiting, or failed.
std::optional<RunOutcome> run_ends(const BanidbAnswer& answer) {
  // An answer with nothing in it passes through here as no end; the caller decides what that means
  // for its stage.
  if (answer.stopped()) return RunOutcome::cancelled();
  if (answer.failed()) return RunOutcome::failed(answer.error);
  return std::nullopt;
}

}  // namespace

BanidbLink banidb_link(Core& core) {
  return BanidbLink{.http = *core.http_client,
                    .base = core.endpoints.banidb,
                    .pacer = core.banidb_pacer,
                    .per_minute = core.endpoints.banidb_per_minute,
                    .wait_scale = core.endpoints.wait_scale};
}

// In `fetch_pages` this only scales the progress shown; the loop there does not stop at this
// number.
uint32_t expected_pages(const std::string& book) {
  if (book == "G") return 1430;
  if (book == "D") return 1428;
  if (book == "A") return 200;
  if (book == "R") return 60;
  if (book == "B" || book == "N" || book == "S") return 40;
  return 100;
}

RunOutcome fetch_books_and_banis(Core& core, bool keep_teeka) {
  const BanidbLink link = download_link(core);
  emit_sync_event(core, "sources", "Getting the list of books", 0, 1);
  BanidbAnswer books = banidb_get(link, "/sources");
  if (auto end = run_ends(books)) return *end;
  // Without a list of books the run still goes on to the Banis. The lock taken in this block is
  // released before the next request.
  if (!books.nothing()) {
    auto db_lock = core.db.lock();
    for (const json& row : array_at(books.value, {"rows"})) {
      try {  // a row that cannot be written does not keep the others out
        (*db_lock)
            ->query("INSERT OR REPLACE INTO sources(id,name_en,name_pa) VALUES (?1,?2,?3)")
            .bind(1, text_at(row, {"SourceID"}).value_or(""))
            .bind(2, text_at(row, {"SourceEnglish"}).value_or(""))
            .bind(3, text_at(row, {"SourceUnicode"}).value_or(""))
            .run();
      } catch (const DbError&) {
      }
    }
  }
  BanidbAnswer list = banidb_get(link, "/banis");
  if (auto end = run_ends(list)) return *end;
  // An answer that is not an array counts as an empty list, and the stage then finishes with no
  // Bani stored.
  const json banis = list.value.is_array() ? std::move(list.value) : json::array();
  const uint32_t n = uint32_t(banis.size());
  for (uint32_t i = 0; i < n; ++i) {
    const json& entry = banis[i];
    if (stop_requested(core)) return RunOutcome::cancelled();
    emit_sync_event(core, "banis", "Banis: " + text_at(entry, {"transliteration"}).value_or(""), i, n);
    BanidbAnswer bani = banidb_get(link, "/banis/" + decimal(integer_at(entry, {"ID"}).value_or(0)));
    if (auto end = run_ends(bani)) return *end;
    if (bani.nothing()) continue;
    if (auto failed = store(core, [&](Db& db) { store_bani(db, entry, bani.value, keep_teeka); })) return *failed;
    pause(core);
  }
  return RunOutcome::finished();
}

PagesOutcome fetch_pages(Core& core, const std::string& book, const std::string& label, bool keep_teeka) {
  const BanidbLink link = download_link(core);
  const uint32_t expected = expected_pages(book);
  // The loop has no upper bound of its own; it runs until a page comes back empty, the operator
  // stops it or something fails.
  for (uint32_t page = 1;; ++page) {
    if (stop_requested(core)) return {RunOutcome::cancelled()};
    // With 200 expected pages, page 5 shows as 5 of 200 and page 203 as 200 of 203, so the total
    // never falls below the page reached.
    emit_sync_event(core, "book", label + ": page " + std::to_string(page), std::min(page, expected),
                    std::max(page, expected));
    BanidbAnswer answer = banidb_get(link, "/angs/" + std::to_string(page) + "/" + book);
    if (auto end = run_ends(answer)) return {*end};
    const json& lines = array_at(answer.value, {"page"});
    // The test for an empty list must come before `lines[0]` is read. An answer carrying another
    // page number than the one asked for also counts as the end of the book.
    const bool empty = answer.nothing() || lines.empty() || integer_at(lines[0], {"pageNo"}) != int64_t(page);
    // The second value is true when even page 1 had nothing, which tells a book that gives no
    // pages from one read to its end.
    if (empty) return {RunOutcome::finished(), page == 1};
    // One page is one transaction, and its lines replace stored rows of the same id.
    auto failed = store(core, [&](Db& db) {
      Transaction transaction(db);
      for (const json& line : lines) store_verse(db, verse_from_banidb(line, keep_teeka), book, true);
      transaction.commit();
    });
    if (failed) return {*failed};
    pause(core);
  }
}

RunOutcome walk_shabads(Core& core, const std::string& book, const std::string& label) {
  const BanidbLink link = download_link(core);
  const bool keep_teeka = keep_teeka_setting(core);
  // A single search result is enough: any shabad of the book serves as the way in, and the walk
  // finds the first one from there.
  BanidbAnswer search = banidb_get(link, "/search/a?searchtype=1&source=" + book + "&results=1");
  if (auto end = run_ends(search)) return *end;
  const json& found = array_at(search.value, {"verses"});
  std::optional<int64_t> current = found.empty() ? std::nullopt : integer_at(found[0], {"shabadId"});
  // A book in which the search finds nothing ends the stage as finished, not as failed.
  if (search.nothing() || !current) return RunOutcome::finished();

  // Back to the book's first shabad, as far as the neighbours stay in this book. No pause and no stop check
  // here: each step is two small requests.
  for (int back_steps = 0; back_steps < kMostBackSteps; ++back_steps) {
    BanidbAnswer here = banidb_get(link, "/shabads/" + decimal(*current));
    if (auto end = run_ends(here)) return *end;
    if (here.nothing()) break;
    const std::optional<int64_t> previous = integer_at(here.value, {"navigation", "previous"});
    // Ids must strictly fall on the way back, so neighbours that point in a circle cannot keep the
    // loop going.
    if (!previous || *previous >= *current) break;
    BanidbAnswer before = banidb_get(link, "/shabads/" + decimal(*previous));
    if (auto end = run_ends(before)) return *end;
    // `current` moves only once the earlier shabad is known to belong to this book. If the step
    // limit is reached, the forward walk starts from wherever this loop got to.
    if (before.nothing() || text_at(before.value, {"shabadInfo", "source", "sourceId"}) != book) break;
    current = previous;
  }

  for (uint32_t count = 1; current; ++count) {
    if (stop_requested(core)) return RunOutcome::cancelled();
    // The number of shabads is not known beforehand, so 60 stands in as the least total: shabad 5
    // shows as 5 of 60, shabad 61 as 60 of 61.
    emit_sync_event(core, "book", label + ": shabad " + std::to_string(count), std::min(count, 60u),
                    std::max(count, 60u));
    BanidbAnswer shabad = banidb_get(link, "/shabads/" + decimal(*current));
    if (auto end = run_ends(shabad)) return *end;
    // Neighbours run on past the end of a book, so the first shabad of another source ends the
    // walk before it is stored.
    if (shabad.nothing() || text_at(shabad.value, {"shabadInfo", "source", "sourceId"}) != book)
      return RunOutcome::finished();
    if (auto failed = store(core, [&](Db& db) { store_shabad(db, book, shabad.value, keep_teeka); })) return *failed;
    const std::optional<int64_t> next = integer_at(shabad.value, {"navigation", "next"});
    // Ids must strictly rise: after 120, a next of 121 goes on, while 118 or none ends the loop.
    current = next && *next > *current ? next : std::nullopt;
    pause(core);
  }
  return RunOutcome::finished();
}

RunOutcome fetch_more_bani(Core& core, const std::vector<std::string>& requested) {
  const bool keep_teeka = keep_teeka_setting(core);
  std::vector<int64_t> missing;
  {
    // The missing ids are collected under one hold of the lock, which ends with this block, before
    // the first request.
    auto db_lock = core.db.lock();
    try {
      for (const MoreBaniRange& row : kMoreBani) {
        if (std::find(requested.begin(), requested.end(), row.book) == requested.end()) continue;
        for (int64_t id = row.first; id <= row.last; ++id) {
          // One stored line is enough for a shabad to count as present, so a repeated run asks
          // only for those with none.
          Query q = (*db_lock)->query("SELECT 1 FROM verses WHERE shabad_id=?1 LIMIT 1");
          q.bind(1, id);
          if (!q.step()) missing.push_back(id);
        }
      }
    } catch (const DbError& e) {
      return RunOutcome::failed(e.what());
    }
  }
  const BanidbLink link = download_link(core);
  const uint32_t total = uint32_t(missing.size());
  for (uint32_t i = 1; i <= total; ++i) {
    if (stop_requested(core)) return RunOutcome::cancelled();
    emit_sync_event(core, "book", "More bani: shabad " + std::to_string(i) + " of " + std::to_string(total), i, total);
    BanidbAnswer shabad = banidb_get(link, "/shabads/" + decimal(missing[i - 1]));
    if (auto end = run_ends(shabad)) return *end;
    if (shabad.nothing()) continue;
    // The book comes from the answer rather than from the table row that listed the id; an answer
    // that names no source is skipped.
    const std::optional<std::string> book = text_at(shabad.value, {"shabadInfo", "source", "sourceId"});
    if (!book) continue;
    if (auto failed = store(core, [&](Db& db) { store_shabad(db, *book, shabad.value, keep_teeka); })) return *failed;
    pause(core);
  }
  return RunOutcome::finished();
}
