/*
 * Brings the missing model files onto the disk one after another and reports progress as events.
 * download_model takes the busy flag, adds up the missing bytes, and tries the sources of each
 * file through fetch_from until one succeeds or the operator stops it. fetch_from streams the body
 * into a ".part" file while hashing it, and renames it into place only when length and digest
 * match. Its callbacks leave their findings in local variables, which are judged after the
 * transfer.
 */
#include "speech/model_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include <boost/beast/http/status.hpp>

#include "base/json_text.h"
#include "speech/model_files.h"
#include "base/sha256.h"
#include "state/core.h"

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

std::atomic<bool> download_busy{false};
std::atomic<bool> download_cancel{false};

void emit_auto_event(Core& core, const std::string& phase, const std::string& message, uint64_t done, uint64_t total) {
  core.app->emit("auto", json_text({{"phase", phase}, {"message", message}, {"done", done}, {"total", total}}));
}

namespace {

constexpr auto kModelFileLimit = std::chrono::seconds(3600);
constexpr auto kProgressSpacing = std::chrono::milliseconds(200);
constexpr const char* kNoDigestMessage =
    "This build of Velkoran Rere cannot check the listening model's download, so it cannot fetch it.";

// Only Failed moves on to the next source; the other two end the search for that file.
enum class Outcome { InPlace, Cancelled, Failed };

struct Attempt {
  Outcome outcome = Outcome::Failed;
  std::string error;
};

// Call it directly after the failed system call, before anything else can change errno.
std::string os_error() { return std::strerror(errno); }

// Writes all of a piece, repeating a write the system interrupted.
std::optional<std::string> write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error();
    if (n == 0) return std::string("failed to write whole buffer");
    // A write may take only part of the data, so the rest goes round again.
    data += n;
    size -= size_t(n);
  }
  return std::nullopt;
}

// One source of one file: the file lands under its name, or the attempt says why not.
Attempt fetch_from(Core& core, const ModelFile& entry, const std::string& url, uint64_t done_before, uint64_t total) {
  const fs::path dir = auto_dir(core.data_dir);
  const fs::path part = dir / (entry.name + ".part");
  int fd = -1;
  Sha256 digest;
  uint64_t received = 0;
  bool cancelled = false, too_long = false;
  std::optional<std::string> write_error;
  auto last_progress = Clock::now();

  HttpRequest request;
  request.url = url;
  request.timeout = kModelFileLimit;
  request.max_body = std::numeric_limits<size_t>::max();  // bounded by the entry's size below
  request.on_head = [&](const HttpResponse& head) {
    // An error answer is refused before the partial file is opened, so its body never reaches the
    // disk.
    if (head.status < 200 || head.status > 299) return false;
    // Never follow a link planted in place of the partial file.
    fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      write_error = os_error();
      return false;
    }
    last_progress = Clock::now();
    cancelled = download_cancel.load();
    return !cancelled;
  };
  request.on_data = [&](const char* data, size_t size) {
    if (download_cancel.load()) {
      cancelled = true;
      return false;
    }
    digest.add(data, size);
    received += size;
    // Checked before the write, so the partial file never outgrows the entry: with a size of 1000
    // and 900 received, a piece of 200 makes 1100 and is not written.
    if (received > entry.size) {  // more than the file can hold: no point filling the disk
      too_long = true;
      return false;
    }
    write_error = write_all(fd, data, size);
    if (write_error) return false;
    if (Clock::now() - last_progress > kProgressSpacing) {
      last_progress = Clock::now();
      // Progress counts over the whole run: with 300 bytes finished earlier and 50 of this file
      // received, it reports 350.
      emit_auto_event(core, "download", entry.label, done_before + std::min(received, entry.size), total);
    }
    return true;
  };
  auto close_part = [&] {
    if (fd >= 0) ::close(fd);
    // Makes a second call harmless.
    fd = -1;
  };

  HttpResponse response;
  try {
    response = core.http_client->send(request);
  } catch (const HttpError& e) {
    close_part();  // the partial file stays; the next attempt truncates it
    return {Outcome::Failed, url + ": " + e.what()};
  }
  if (response.status < 200 || response.status > 299) {
    return {Outcome::Failed, url + ": " + std::to_string(response.status) + " " +
                                std::string(http::obsolete_reason(http::int_to_status(unsigned(response.status))))};
  }
  close_part();
  std::error_code ignored;
  // Comes before the length check, because a stopped transfer is also short and would otherwise be
  // reported as damaged.
  if (cancelled) {
    fs::remove(part, ignored);
    return {Outcome::Cancelled, ""};
  }
  if (write_error) return {Outcome::Failed, *write_error};
  if (too_long || received != entry.size || digest.hex() != entry.sha256) {
    fs::remove(part, ignored);
    return {Outcome::Failed, entry.name + " arrived damaged"};
  }
  // Both names are in one folder, so the rename replaces the target in one step and the final name
  // never shows a half-written file.
  if (::rename(part.c_str(), (dir / entry.name).c_str()) != 0) return {Outcome::Failed, os_error()};
  return {Outcome::InPlace, ""};
}

std::vector<std::string> sources_of(const Core& core, const ModelFile& entry) {
  // The order is the order of the attempts; the second source exists only for entries with a
  // remote name.
  std::vector<std::string> urls{core.endpoints.model_server + "/" + entry.name};
  if (entry.remote_name) urls.push_back(core.endpoints.model_hub + "/" + *entry.remote_name);
  return urls;
}

}  // namespace

void download_model(const std::shared_ptr<Core>& core_ptr) {
  // The exchange tests and sets the flag in one step, so two callers cannot both start.
  if (download_busy.exchange(true)) return;
  download_cancel = false;
  Core& core = *core_ptr;
  const auto& files = core.endpoints.model_files;
  // Only the owner may see or swap what the recogniser will load.
  ::mkdir(core.data_dir.c_str(), 0700);
  ::mkdir(auto_dir(core.data_dir).c_str(), 0700);

  // Taken once, before any file lands; computed later it would shrink as files arrive. With sizes
  // 100, 200 and 300 and the first present, it is 500.
  const uint64_t total = missing_bytes(core.data_dir, files);
  // Without a digest no download could ever pass its check: say so before fetching a byte.
  if (std::any_of(files.begin(), files.end(),
                  [&](const ModelFile& f) { return !has_digest(f) && !model_file_present(core.data_dir, f); })) {
    download_busy = false;
    emit_auto_event(core, "error", kNoDigestMessage, 0, total);
    return;
  }
  uint64_t done = 0;
  Outcome end = Outcome::InPlace;
  std::string last_error;
  for (const auto& entry : files) {
    if (model_file_present(core.data_dir, entry)) continue;
    last_error.clear();
    Outcome outcome = Outcome::Failed;
    for (const auto& url : sources_of(core, entry)) {
      Attempt attempt = fetch_from(core, entry, url, done, total);
      outcome = attempt.outcome;
      if (outcome != Outcome::Failed) break;
      // Each failed source overwrites the message, so the final event names the last one tried.
      last_error = attempt.error;
    }
    if (outcome == Outcome::InPlace) {
      done += entry.size;
      continue;
    }
    // One file that cannot be had ends the run. Files already in place stay and are skipped next
    // time.
    end = outcome;
    break;
  }

  // Cleared before the end event, so that a new run started in answer to the event is not turned
  // away.
  download_busy = false;
  switch (end) {
    case Outcome::InPlace: emit_auto_event(core, "done", "Ready.", total, total); break;
    case Outcome::Cancelled: emit_auto_event(core, "stopped", "Stopped.", done, total); break;
    case Outcome::Failed:
      emit_auto_event(core, "error", "The download did not finish: " + last_error + ". Check the internet and try again.",
                      done, total);
      break;
  }
}
