/*
 * Drives one download through its stages and turns their results into a single outcome. run_sync
 * tries the signed packs first; if that stage fails as a whole, the full request goes to BaniDB,
 * and if it finishes, only the books it left do. A cancelled outcome, or a failure of a later
 * stage, is returned unchanged, so the finishing step runs only when the stages before it have
 * ended well. Progress goes out as sync events, and book_label and finish take the database lock
 * themselves.
 */
#include "download/run.h"

#include <ctime>

#include "db/sequences.h"
#include "db/verse_store.h"
#include "download/banidb_stages.h"
#include "packs/base_pack.h"
#include "packs/pack_download.h"
#include "packs/source_pack.h"
#include "packs/sync_event.h"
#include "state/core.h"

namespace {

// Holds the database lock from the index rebuild to the time stamp. A DbError from the rebuild
// becomes a failed outcome, and then the sequences, the compaction and synced_at are all left as
// they were.
RunOutcome finish(Core& core) {
  emit_sync_event(core, "index", "Preparing search", 0, 1);
  auto db_lock = core.db.lock();
  Db& db = **db_lock;
  try {
    rebuild_english_index(db);
  } catch (const DbError& e) {
    return RunOutcome::failed(e.what());
  }
  seed_sequences(db);
  // Compaction only tidies the database file, so an error here is swallowed and the run still
  // counts as finished.
  try {
    db.exec("PRAGMA wal_checkpoint(TRUNCATE); VACUUM;");
  } catch (const DbError&) {
  }
  // std::time answers -1 when it has no time to give; that is stored as 0.
  const std::time_t now = std::time(nullptr);
  meta_set(db, "synced_at", std::to_string(now < 0 ? 0 : int64_t(now)));
  return RunOutcome::finished();
}

// Fetches a list file: its bytes, or the stage's failure ("stopped" for a stop request).
std::optional<std::string> fetch_list_file(Core& core, const char* name, uint64_t limit, std::string& error) {
  Download d = download_pack_file(core, name, "List", 0, limit);
  if (d.result == Download::Result::Ok) return std::move(d.bytes);
  error = d.result == Download::Result::Cancelled ? "stopped" : d.error;
  return std::nullopt;
}

}  // namespace

// A missing row, a name that is not text and a database error all fall back to the id, so a label
// never stops a download.
std::string book_label(Core& core, const std::string& book) {
  try {
    auto db_lock = core.db.lock();
    Query q = (*db_lock)->query("SELECT name_en FROM sources WHERE id=?1");
    q.bind(1, book);
    if (q.step() && q.type(0) == SQLITE_TEXT) return q.text(0);
  } catch (const DbError&) {
  }
  return book;
}

PackStage sync_from_packs(Core& core, const std::vector<std::string>& sources) {
  auto fail = [](std::string text) { return PackStage{RunOutcome::failed(std::move(text)), {}}; };
  emit_sync_event(core, "sources", "Getting Gurbani from the Velkoran server", 0, 1);
  std::string error;
  auto manifest_bytes = fetch_list_file(core, "manifest.json", kManifestLimit, error);
  if (!manifest_bytes) return fail(error);
  auto signature = fetch_list_file(core, "manifest.sig", kSignatureLimit, error);
  if (!signature) return fail(error);
  // The signature is checked over the raw bytes before they are parsed, so no entry of an unsigned
  // list is acted upon.
  if (!verify_manifest_signature(*manifest_bytes, *signature, core.endpoints.pack_public_key))
    return fail("the list of Gurbani packs is not signed by Velkoran Rere");
  Manifest manifest;
  try {
    manifest = read_manifest(*manifest_bytes);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (manifest.format != 1) return fail("these Gurbani packs are for a newer Velkoran Rere");

  if (manifest.base.size > kPackFileCeiling) return fail(damaged_text(manifest.base));
  Download base = download_pack_file(core, manifest.base.file, "Banis", manifest.base.size);
  if (base.result == Download::Result::Cancelled) return {RunOutcome::cancelled(), {}};
  if (base.result == Download::Result::Failed) return fail(base.error);
  if (auto damaged = verify_pack_file(base.bytes, manifest.base)) return fail(*damaged);
  if (auto failed = import_base_pack(core, base.bytes)) return fail(*failed);
  base.bytes = std::string();

  PackStage stage;
  // From here a failure costs only its own book. With books A, B and C, where B is not in the
  // manifest and the bytes of C do not pass the check, left becomes B, C, in the order asked for.
  for (const std::string& book : sources) {
    auto found = manifest.sources.find(book);
    if (found == manifest.sources.end()) {
      stage.left.push_back(book);
      continue;
    }
    const File& entry = found->second;
    const std::string label = book_label(core, book);
    if (entry.size > kPackFileCeiling) {
      stage.left.push_back(book);
      continue;
    }
    Download pack = download_pack_file(core, entry.file, label, entry.size);
    if (pack.result == Download::Result::Cancelled) return {RunOutcome::cancelled(), {}};
    // verify_pack_file answers a damage text, so a value here means bad bytes, not success.
    if (pack.result == Download::Result::Failed || verify_pack_file(pack.bytes, entry)) {
      stage.left.push_back(book);
      continue;
    }
    Imported imported = import_source_pack(core, book, label, entry, pack.bytes);
    if (imported.result == Imported::Result::Cancelled) return {RunOutcome::cancelled(), {}};
    if (imported.result == Imported::Result::Failed) stage.left.push_back(book);
  }
  return stage;
}

RunOutcome run_sync(Core& core, const std::vector<std::string>& sources) {
  // Read once, so that every stage of this run works with the same choice.
  const bool keep_teeka = core.settings.lock()->keep_teeka;
  bool need_books_and_banis = true;
  // Starts as the full request, which is what a failed pack stage needs.
  std::vector<std::string> books_for_banidb = sources;
  PackStage packs = sync_from_packs(core, sources);
  switch (packs.outcome.result) {
    case RunOutcome::Result::Cancelled:
      return packs.outcome;
    case RunOutcome::Result::Finished:
      need_books_and_banis = false;
      books_for_banidb = std::move(packs.left);
      break;
    case RunOutcome::Result::Failed:
      emit_sync_event(core, "sources",
                      "The Velkoran server did not answer (" + packs.outcome.error + "). Using BaniDB instead.", 0, 1);
      break;
  }
  auto ended = [](const RunOutcome& outcome) { return outcome.result != RunOutcome::Result::Finished; };
  if (need_books_and_banis) {
    if (RunOutcome banis = fetch_books_and_banis(core, keep_teeka); ended(banis)) return banis;
  }
  for (const std::string& book : books_for_banidb) {
    const std::string label = book_label(core, book);
    PagesOutcome pages = fetch_pages(core, book, label, keep_teeka);
    if (ended(pages.outcome)) return pages.outcome;
    if (pages.needs_walk) {
      if (RunOutcome walked = walk_shabads(core, book, label); ended(walked)) return walked;
    }
  }
  // Takes the full request, not just the books that went to BaniDB.
  if (RunOutcome more = fetch_more_bani(core, sources); ended(more)) return more;
  return finish(core);
}
