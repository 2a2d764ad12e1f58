/*
 * Fetches files from the data server into memory and checks pack files against their manifest
 * entry. Both fetchers let the HTTP callbacks record the status and any over-run in local
 * variables, then judge the outcome from those once the request has returned. download_pack_file
 * does not check the digest itself, so its Ok means only that bytes arrived; verify_pack_file has
 * to pass before they are used.
 */
#include "packs/pack_download.h"

#include <algorithm>
#include <thread>

#include "base/sha256.h"
#include "packs/sync_event.h"
#include "state/core.h"

using namespace std::chrono_literals;

namespace {

bool success(int status) { return status >= 200 && status <= 299; }

// Whole KiB, rounded down and capped to fit the event's 32-bit counters: 1,536 bytes give 1.
uint32_t kib(uint64_t bytes) { return uint32_t(std::min<uint64_t>(bytes / 1024, UINT32_MAX)); }

std::string too_large(uint64_t limit) { return "the file is larger than " + std::to_string(limit) + " bytes"; }

}  // namespace

std::string damaged_text(const File& entry) { return entry.file + " arrived damaged"; }

Download download_pack_file(Core& core, std::string_view file, std::string_view label, uint64_t size, uint64_t limit) {
  const std::string address = data_file_url(core.endpoints, file);
  const uint64_t most = size > 0 ? size : limit;
  // At least 1, so the total is not zero for a file under 1 KiB or one without an announced size.
  const uint32_t total = std::max<uint32_t>(kib(size), 1);
  const std::string message = std::string(label) + ": downloading";
  std::string last_error;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(scaled((attempt - 1) * 800ms, core.endpoints.wait_scale));
    std::string body;
    // Capped, because the announced size could otherwise reserve far more memory than a pack may
    // take.
    body.reserve(size_t(std::min(size, kPackFileCeiling)));
    int status = 0;
    bool cancelled = false, over = false;
    HttpRequest request{
        .url = address,
        .timeout = scaled(600s, core.endpoints.limit_scale),
        .max_body = SIZE_MAX,
        .on_head =
            [&](const HttpResponse& head) {
              status = head.status;
              if (!success(status)) return false;
              cancelled = core.sync_cancel_flag.load();
              return !cancelled;
            },
        .on_data =
            [&](const char* data, size_t n) {
              body.append(data, n);
              if (body.size() > most) {
                // One byte too many is enough to show the over-run: with 100 bytes announced and
                // 150 received, 101 stay and verify_pack_file sees a wrong size.
                body.resize(size_t(most) + 1);
                over = true;
              }
              if (size > 0) emit_sync_event(core, "book", message, kib(std::min<uint64_t>(body.size(), size)), total);
              if (over) return false;
              cancelled = core.sync_cancel_flag.load();
              return !cancelled;
            },
    };
    try {
      core.http_client->send(request);
    } catch (const HttpError& e) {
      last_error = address + ": " + e.what();
      continue;
    }
    // on_head also stops the transfer for a bad status, so this test comes first and turns that
    // stop into another attempt.
    if (!success(status)) {
      last_error = address + ": " + http_status_text(status);
      continue;
    }
    if (cancelled) return {.result = Download::Result::Cancelled};
    // With an announced size, the excess is not retried: the trimmed bytes go back as Ok and fail
    // the size check.
    if (over && size == 0) {
      last_error = address + ": " + too_large(limit);
      continue;
    }
    return {.result = Download::Result::Ok, .bytes = std::move(body)};
  }
  return {.result = Download::Result::Failed, .error = last_error};
}

std::optional<std::string> verify_pack_file(std::string_view bytes, const File& entry) {
  // The cheap comparison comes first, so a file of the wrong length is refused without hashing it.
  if (bytes.size() != entry.size) return damaged_text(entry);
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  if (digest.hex() != entry.sha256) return damaged_text(entry);
  return std::nullopt;
}

Fetched fetch_data_file(const HttpClient& client, const std::string& url, double limit_scale, uint64_t limit) {
  int status = 0;
  bool over = false;
  std::string body;
  HttpRequest request{
      .url = url,
      .timeout = scaled(20s, limit_scale),
      .max_body = SIZE_MAX,
      .on_head =
          [&](const HttpResponse& head) {
            status = head.status;
            return success(status);
          },
      .on_data =
          [&](const char* data, size_t n) {
            body.append(data, n);
            // Exactly `limit` bytes still pass. The piece that crosses the limit is appended, but
            // the whole body is then dropped for the error.
            over = body.size() > limit;
            return !over;
          },
  };
  try {
    client.send(request);
  } catch (const HttpError& e) {
    return {.error = e.what()};
  }
  if (!success(status)) return {.error = url + ": " + http_status_text(status)};
  if (over) return {.error = url + ": " + too_large(limit)};
  return {.bytes = std::move(body)};
}
