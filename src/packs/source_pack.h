#pragma once
// A book pack: gzip JSON lines, one stored line each, imported as a stream in batches.
#include <string>
#include <string_view>

#include "packs/manifest.h"

struct Core;

inline constexpr uint64_t kBookPackUnpackedLimit = 2ull << 30;
inline constexpr size_t kPackLineLimit = 1u << 20;
inline constexpr int kBatchLines = 4000;

struct Imported {
  enum class Result { Finished, Cancelled, Failed } result = Result::Finished;
  std::string error;
};

// Stores the lines under `book` in batches of up to 4000 lines, each one transaction under the db lock,
// with a "{label}: saving" event after each. A failing batch is rolled back alone; earlier ones stay.
Imported import_source_pack(Core& core, const std::string& book, std::string_view label, const File& entry,
                            std::string_view bytes);
