#pragma once
// Fetching files of the data server: pack files with retries, progress and the stop request, the two list
// files of the update check in one request, and the size and digest check of a pack file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "packs/manifest.h"

struct Core;
class HttpClient;

// Largest pack file the program will fetch and hold; a larger announced size counts as damaged at once.
inline constexpr uint64_t kPackFileCeiling = 512ull << 20;
// The list files are small: anything larger is refused while it arrives.
inline constexpr uint64_t kManifestLimit = 1ull << 20;
inline constexpr uint64_t kSignatureLimit = 1ull << 10;

struct Download {
  enum class Result { Ok, Cancelled, Failed } result = Result::Failed;
  std::string bytes;  // Ok
  std::string error;  // Failed
};

// Up to 3 attempts, 800 and 1,600 ms apart. `size` > 0: the announced size, a "{label}: downloading"
// event per received piece, and reading stops once more than `size` bytes arrived (the bytes are handed
// over; the check then finds them damaged). `size` 0: no events, and more than `limit` bytes fail.
Download download_pack_file(Core& core, std::string_view file, std::string_view label, uint64_t size,
                            uint64_t limit = kPackFileCeiling);

// "{file} arrived damaged" unless the bytes have exactly the entry's size and SHA-256.
std::optional<std::string> verify_pack_file(std::string_view bytes, const File& entry);

// One request of at most 20 s and at most `limit` bytes, no retry: the body, or the failure text.
struct Fetched {
  std::optional<std::string> bytes;
  std::string error;
};
Fetched fetch_data_file(const HttpClient& client, const std::string& url, double limit_scale, uint64_t limit);

std::string damaged_text(const File& entry);
