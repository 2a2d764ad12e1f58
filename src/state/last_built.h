#pragma once
// What the texts built last were made from, so a caller can tell whether they are still current.
#include <cstdint>
#include <optional>
#include <string>

#include "state/broadcast.h"
#include "state/display.h"
#include "state/live_line.h"

// Everything a snapshot is built from, as copied out for one build.
struct SnapshotInputs {
  LiveLine live;
  Display display;
  std::string bani_length;
  std::string qr_base;
  uint64_t db_changes = 0;  // the database lock's count of changing holds at the build

  bool operator==(const SnapshotInputs&) const = default;
};

struct LastSnapshot {
  std::optional<SnapshotInputs> inputs;  // none before the first build
  SharedText text;
};

// What a section is built from: the section, the bani_length setting, and the database count.
struct SectionInputs {
  std::string kind;
  std::string key;
  std::string bani_length;
  uint64_t db_changes = 0;

  bool operator==(const SectionInputs&) const = default;
};

struct LastSection {
  std::optional<SectionInputs> inputs;
  SharedText text;  // the section as JSON text, "null" when it is not saved
};
