#include "state/snapshot.h"

#include "base/json_text.h"
#include "base/url_text.h"
#include "db/sections.h"
#include "db/verse_store.h"
#include "qr/qr_svg.h"
#include "site/build_id.h"
#include "state/core.h"

using nlohmann::json;

namespace {

// The live line and the look, each copied out under its own lock; the database count is left to the caller.
SnapshotInputs copy_inputs(Core& core) {
  SnapshotInputs in;
  in.live = *core.live.lock();
  auto s = core.settings.lock();
  in.display = s->display;
  in.bani_length = s->bani_length;
  in.qr_base = s->qr_base;
  return in;
}

json member_or_null(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() ? *it : json(nullptr);
}

// The item after the line on screen, never reaching into a neighbour section.
json next_item(const SectionOutline& section, std::optional<int64_t> verse) {
  if (!verse) return nullptr;
  const auto& lines = section.items;
  for (size_t i = 0; i < lines.size(); ++i) {
    const json& head = lines[i].head;
    auto id = head.is_object() && head.contains("id") ? json_integer(head["id"]) : std::nullopt;
    if (id == verse) return i + 1 < lines.size() ? section_item(lines[i + 1]) : json(nullptr);
  }
  return nullptr;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

json overview_of(const SectionOutline& section, const json& verse, const LiveLine& live, const std::string& qr_base) {
  json lines = json::array();
  for (const SectionLine& line : section.items)
    lines.push_back(line.head.is_object() ? member_or_null(line.head, "uni") : json(nullptr));
  json title = section.title;
  for (const json& line : lines) {
    if (line.is_string() && !is_header_line(line.get_ref<const std::string&>())) {
      title = line;
      break;
    }
  }
  std::string link = live.kind == "shabad" ? replace_all(qr_base, "{id}", percent_encode(live.key)) : "";
  json qr = nullptr;
  if (!link.empty()) {
    if (auto svg = make_qr_svg(link)) qr = std::move(*svg);
  }
  return {{"title", std::move(title)},
          {"meta", section.meta},
          {"lines", std::move(lines)},
          {"current", verse.is_object() ? member_or_null(verse, "id") : json(nullptr)},
          {"link", std::move(link)},
          {"qr", std::move(qr)}};
}

// The outline of the open section, kept in Core until another section is open or a commit changes the
// section's rows. `version` is the Gurbani version read before `db`'s read transaction began: a commit in
// between may or may not be in what is read, so the outline is watched from `version` on.
std::shared_ptr<const SectionOutline> open_outline(Core& core, Db& db, uint64_t version, const std::string& kind,
                                                   const std::string& key, const std::string& bani_length) {
  {
    auto kept = core.kept_outline.lock();
    if (*kept && (*kept)->kind == kind && (*kept)->key == key && (*kept)->bani_length == bani_length &&
        !(*kept)->rows->changed())
      return (*kept)->outline;
  }
  std::shared_ptr<const SectionOutline> outline;
  if (auto built = outline_section(db, kind, key, bani_length))
    outline = std::make_shared<const SectionOutline>(std::move(*built));
  auto rows = core.readers.gurbani_commits()->watch(section_rows(db, kind, key, bani_length), version);
  *core.kept_outline.lock() = KeptOutline{kind, key, bani_length, std::move(rows), outline};
  return outline;
}

// Builds from the copied inputs through a read connection, the line and its section from one commit, and
// records the count of write holds seen before that read began: a write released later moves the count on,
// so the kept text is never taken for newer than it is.
json build_from(Core& core, SnapshotInputs& in) {
  const LiveLine& live = in.live;
  in.db_changes = core.db.mutex().changes();
  bool want_next = in.display.show_next && !live.key.empty();
  bool want_overview = live.overview && !live.key.empty();
  json verse = nullptr;
  std::shared_ptr<const SectionOutline> section;
  try {
    auto db = read_db(core);
    uint64_t version = core.readers.gurbani_version();  // before the first read: see open_outline
    Transaction one_state(*db);                          // the line and its section from the same commit
    if (live.verse) {
      if (auto v = load_verse(*db, *live.verse)) verse = std::move(*v);
    }
    // The next line and the overview read the same open section; one outline serves both.
    if (want_next || want_overview) section = open_outline(core, *db, version, live.kind, live.key, in.bani_length);
  } catch (const DbError&) {
    // No connection to read with: the line and its section read as not stored.
  }
  json next = want_next && section ? next_item(*section, live.verse) : json(nullptr);
  json overview = want_overview && section ? overview_of(*section, verse, live, in.qr_base) : json(nullptr);
  json snapshot = {
      {"live",
       {{"announcement", live.announcement ? json(*live.announcement) : json(nullptr)},
        {"key", live.key},
        {"kind", live.kind},
        {"overview", live.overview},
        {"visible", live.visible}}},
      {"verse", std::move(verse)},
      {"next", std::move(next)},
      {"overview", std::move(overview)},
      {"display", display_to_json(in.display)},
      {"build", std::to_string(pages_build_id())},
  };
  return snapshot;
}

SharedText build_and_keep(Core& core, SnapshotInputs in) {
  auto text = std::make_shared<const std::string>(json_text(build_from(core, in)));
  *core.last_snapshot.lock() = LastSnapshot{std::move(in), text};
  return text;
}

}  // namespace

json build_snapshot(Core& core) {
  SnapshotInputs in = copy_inputs(core);
  return build_from(core, in);
}

SharedText current_snapshot_text(Core& core) {
  SnapshotInputs in = copy_inputs(core);
  in.db_changes = core.db.mutex().changes();
  {
    auto last = core.last_snapshot.lock();
    if (last->inputs == in) return last->text;
  }
  return build_and_keep(core, std::move(in));
}

void publish_state(Core& core) {
  // Turned into text once: the channel, the event and the routes that ask for the state carry the same bytes.
  SharedText text = build_and_keep(core, copy_inputs(core));
  core.snapshot_tx.send(text);
  core.app->emit("state", *text);
}
