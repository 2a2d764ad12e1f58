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

// What the snapshot needs of the settings, copied out under their lock.
struct LookCopy {
  Display display;
  std::string bani_length;
  std::string qr_base;
};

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

// The outline of the open section, kept in Core until another section is open or the Gurbani changes.
// `version` is the Gurbani version read before `db`'s read transaction began: a commit in between leaves
// the kept outline newer than its version says, never older, and the next snapshot reads it again.
std::shared_ptr<const SectionOutline> open_outline(Core& core, Db& db, uint64_t version, const std::string& kind,
                                                   const std::string& key, const std::string& bani_length) {
  {
    auto kept = core.kept_outline.lock();
    if (*kept && (*kept)->kind == kind && (*kept)->key == key && (*kept)->bani_length == bani_length &&
        (*kept)->gurbani_version == version)
      return (*kept)->outline;
  }
  std::shared_ptr<const SectionOutline> outline;
  if (auto built = outline_section(db, kind, key, bani_length))
    outline = std::make_shared<const SectionOutline>(std::move(*built));
  *core.kept_outline.lock() = KeptOutline{kind, key, bani_length, version, outline};
  return outline;
}

}  // namespace

json build_snapshot(Core& core) {
  LiveLine live = *core.live.lock();
  LookCopy look;
  {
    auto s = core.settings.lock();
    look = {s->display, s->bani_length, s->qr_base};
  }

  bool want_next = look.display.show_next && !live.key.empty();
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
    if (want_next || want_overview) section = open_outline(core, *db, version, live.kind, live.key, look.bani_length);
  } catch (const DbError&) {
    // No connection to read with: the line and its section read as not stored.
  }
  json next = want_next && section ? next_item(*section, live.verse) : json(nullptr);
  json overview = want_overview && section ? overview_of(*section, verse, live, look.qr_base) : json(nullptr);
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
      {"display", display_to_json(look.display)},
      {"build", std::to_string(pages_build_id())},
  };
  return snapshot;
}

void publish_state(Core& core) {
  // Turned into text once: the channel and the event carry the same bytes.
  auto text = std::make_shared<const std::string>(json_text(build_snapshot(core)));
  core.snapshot_tx.send(text);
  core.app->emit("state", *text);
}
