/*
 * Changes what the operator has on screen: the open section and its line, a message, the overview,
 * and whether the outputs show. A change sets fields of core.live under its lock, lets the lock go
 * and then calls publish_state. Stepping and jumping copy the open kind, key and line, build the
 * section from the database, pick an item and hand its id to live_show, which puts the line up and
 * queues its history row. Database reads try a read connection first and fall back to the write
 * connection.
 */
#include "ops/live_ops.h"

#include "base/json_text.h"
#include "base/unicode.h"
#include "db/sections.h"
#include "db/verse_store.h"
#include "ops/history_queue.h"
#include "state/bani_length.h"
#include "state/core.h"
#include "state/snapshot.h"

using nlohmann::json;

namespace {

constexpr const char* kLineNotSaved = "That line is not saved on this computer.";
constexpr const char* kNothingOpen = "Nothing is open yet.";
constexpr const char* kNoLongerSaved = "That is no longer saved on this computer.";
constexpr const char* kNoPrevious = "There is no previous shabad.";
constexpr const char* kNoNext = "There is no next shabad.";
constexpr const char* kShabadNotSaved = "That shabad is not saved on this computer.";
constexpr const char* kEmpty = "That shabad is empty.";

const json kNoItems = json::array();

// A section without an items list counts as having none.
const json& items_of(const json& section) {
  // Answers a reference into the section or to the shared empty array, so the section has to
  // outlive the use of its items.
  auto it = section.find("items");
  return it != section.end() && it->is_array() ? *it : kNoItems;
}

std::optional<int64_t> item_id(const json& item) {
  if (!item.is_object()) return std::nullopt;
  auto it = item.find("id");
  return it != item.end() ? json_integer(*it) : std::nullopt;
}

std::string text_or(const json& object, const char* key, const std::string& fallback) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

struct OpenSection {
  std::string kind, key;
  std::optional<int64_t> verse;
};

// Copies all three in one hold, so they belong to the same moment, and frees the lock before the
// callers start reading the database.
OpenSection open_section_of(Core& core) {
  auto live = core.live.lock();
  return {live->kind, live->key, live->verse};
}

}  // namespace

OpError live_show(Core& core, const std::string& kind, const std::string& key, int64_t verse_id) {
  // The line is loaded before anything is changed, so an unknown id leaves the screen as it was.
  std::optional<json> verse;
  try {
    verse = load_verse(*read_db(core), verse_id);
  } catch (const DbError&) {
    // No connection to read with: read through the write connection, waiting for it.
    verse = load_verse(**core.db.lock(), verse_id);
  }
  if (!verse) return kLineNotSaved;
  uint64_t number = 0;
  {
    auto live = core.live.lock();
    live->visible = true;
    live->verse = verse_id;
    live->kind = kind;
    live->key = key;
    live->announcement.reset();
    live->overview = false;
    number = core.history_numbers.fetch_add(1);  // under the live lock: rows keep the order of the lines
  }
  publish_state(core);
  // Written after the line is out, and queued while a download's long write holds the write connection:
  // neither the screens nor the caller wait for it.
  std::string label = verse->is_object() ? text_or(*verse, "uni", "") : "";
  queue_history(core, number, HistoryRow{kind, key, verse_id, std::move(label)});
  return std::nullopt;
}

void live_set_visible(Core& core, bool visible) {
  core.live.lock()->visible = visible;
  publish_state(core);
}

void live_announce(Core& core, const std::optional<std::string>& text) {
  {
    auto live = core.live.lock();
    // Text of nothing but white space counts as no text and removes the message; other text is
    // kept untrimmed. Removing a message leaves `visible` as it is.
    if (text && !trim_white_space(*text).empty()) {
      live->announcement = *text;
      live->visible = true;
      live->overview = false;
    } else {
      // The outputs go back to the line if it was shown.
      live->announcement.reset();
    }
  }
  publish_state(core);
}

void live_set_overview(Core& core, bool on) {
  {
    auto live = core.live.lock();
    // Without an open section the request ends with the overview off, and `visible` and the
    // message stay as they are.
    if (on && !live->key.empty()) {
      live->overview = true;
      live->visible = true;
      live->announcement.reset();
    } else {
      live->overview = false;
    }
  }
  publish_state(core);
}

std::optional<json> live_open_section(Core& core, const std::string& kind, const std::string& key) {
  std::string bani_length = bani_length_setting(core);
  // A DbError from getting the connection or from the build itself leads to a second build on the
  // write connection; an error there goes on to the caller.
  try {
    return build_section(*read_db(core), kind, key, bani_length);
  } catch (const DbError&) {
    return build_section(**core.db.lock(), kind, key, bani_length);
  }
}

std::string live_section_text(Core& core, const std::string& kind, const std::string& key) {
  std::string bani_length = bani_length_setting(core);
  std::optional<SectionOutline> outline;
  try {
    outline = outline_section(*read_db(core), kind, key, bani_length);
  } catch (const DbError&) {
    outline = outline_section(**core.db.lock(), kind, key, bani_length);
  }
  return outline ? section_text(kind, key, *outline) : "null";
}

SharedText open_section_text(Core& core, const std::string& kind, const std::string& key) {
  // These inputs decide whether the kept text still fits. last_section is not held during a build,
  // so two callers may build at the same time, and the text stored last is the one kept.
  SectionInputs in{kind, key, bani_length_setting(core), core.db.mutex().changes()};
  {
    auto last = core.last_section.lock();
    if (last->inputs == in) return last->text;
  }
  // The count was read before this read began: a write released meanwhile makes the next call build again.
  auto text = std::make_shared<const std::string>(live_section_text(core, kind, key));
  *core.last_section.lock() = LastSection{std::move(in), text};
  return text;
}

OpError live_step(Core& core, int64_t delta) {
  OpenSection open = open_section_of(core);
  if (open.key.empty()) return kNothingOpen;
  auto section = live_open_section(core, open.kind, open.key);
  if (!section) return kNoLongerSaved;
  const json& items = items_of(*section);

  // A line on screen that is not in the open section counts as its first line.
  int64_t p = 0;
  if (open.verse) {
    for (size_t i = 0; i < items.size(); ++i) {
      // An item without a usable id gives an empty optional, which cannot equal the set
      // open.verse.
      if (item_id(items[i]) == open.verse) {
        p = int64_t(i);
        break;
      }
    }
  }
  int64_t n = 0;
  // With 5 items and the line at index 3, delta 1 gives n = 4, the last line. Delta 4 gives 7 and
  // lands on the next section's first line: the excess is not carried over. From index 1, delta -3
  // gives -2 and lands on the previous section's last line. A sum that overflows counts as past
  // the end too.
  bool past_end = __builtin_add_overflow(p, delta, &n) || n < 0 || n >= int64_t(items.size());
  if (past_end) return live_step_section(core, delta > 0 ? 1 : -1, true);
  return live_show(core, open.kind, open.key, item_id(items[size_t(n)]).value_or(0));
}

// `land_last` matters only when going back: it picks the previous section's last line instead of
// its first, so stepping up through the lines reads on without a jump.
OpError live_step_section(Core& core, int64_t dir, bool land_last) {
  OpenSection open = open_section_of(core);
  auto current = live_open_section(core, open.kind, open.key);
  if (!current) return kNothingOpen;
  auto neighbour = current->find(dir > 0 ? "next" : "prev");
  if (neighbour == current->end() || !neighbour->is_string()) return dir > 0 ? kNoNext : kNoPrevious;
  std::string neighbour_key = neighbour->get<std::string>();

  auto target = live_open_section(core, open.kind, neighbour_key);
  if (!target) return kShabadNotSaved;
  const json& items = items_of(*target);
  // front() and back() are undefined on an empty array, so this check has to come before them.
  if (items.empty()) return kEmpty;
  auto id = item_id(land_last && dir < 0 ? items.back() : items.front());
  if (!id) return kEmpty;
  // The kind and key the target carries become the open ones; the values used to look it up stand
  // in when it has none.
  return live_show(core, text_or(*target, "kind", open.kind), text_or(*target, "key", neighbour_key), *id);
}

// Stays in the open section and moves to its first line, or to its last when `end` is set.
OpError live_jump(Core& core, bool end) {
  OpenSection open = open_section_of(core);
  auto section = live_open_section(core, open.kind, open.key);
  if (!section) return kNothingOpen;
  const json& items = items_of(*section);
  if (items.empty()) return kEmpty;
  auto id = item_id(end ? items.back() : items.front());
  if (!id) return kEmpty;
  return live_show(core, open.kind, open.key, *id);
}

bool live_take_down(Core& core, const std::string& text) {
  {
    // Compared and changed in one hold, so a message shown in the meantime is never taken down.
    auto live = core.live.lock();
    // With no message up, the empty optional differs from every text, even an empty one, so
    // nothing is hidden.
    if (live->announcement != text) return false;
    live->announcement.reset();
    live->visible = false;
  }
  publish_state(core);
  publish_state(core);
  return true;
}
