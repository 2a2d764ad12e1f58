/*
 * Builds the process's shared state and hands out read connections to its database. init_state
 * prepares the folder, loads and completes the settings, opens the database and the HTTP client,
 * and only then fills a Core. Settings are written back and sequences seeded last, each under its
 * own lock.
 */
#include "state/core.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "db/sequences.h"
#include "remote/pin.h"
#include "state/settings_file.h"

namespace fs = std::filesystem;

namespace {

void prepare_data_dir(const fs::path& dir) {
  std::error_code ec;
  bool created = fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(dir.string() + ": " + ec.message());
  // The folder holds the phone-remote PIN: only its owner may look inside.
  if (created) ::chmod(dir.c_str(), 0700);
}

void complete_settings(Settings& s) {
  // try_emplace adds only actions that have no binding yet, so the operator's own keys stay.
  for (auto& [action, binding] : default_keys()) s.keys.try_emplace(action, binding);
  // An empty PIN or one of up to three characters is replaced; one of four is kept.
  if (s.remote_pin.size() <= 3) s.remote_pin = new_remote_pin();
}

}  // namespace

ReadPool::Lease read_db(Core& core) {
  if (!core.readers.attached()) {
    // A Core whose write connection was put in place directly (as the tests do): learn the file from it.
    auto db = core.db.lock();
    // Tested before the pointer is used: a Core holds a null database until one is put in place.
    if (!*db) throw DbError("the database is not open");
    core.readers.attach((*db)->file(), (*db)->gurbani_commits());
  }
  return core.readers.borrow();
}

std::shared_ptr<Core> init_state(std::shared_ptr<Shell> app, StartOptions options) {
  fs::path data_dir = app->app_data_dir();
  prepare_data_dir(data_dir);

  Settings settings = load_settings(data_dir);
  complete_settings(settings);

  std::unique_ptr<Db> db;
  try {
    db = Db::open(data_dir / "gurbani.db");
  } catch (const DbError& e) {
    // Rethrown as runtime_error so that callers meet one exception type for folder and database
    // failures. An HTTP client failure ends the process instead.
    throw std::runtime_error(e.what());
  }

  std::shared_ptr<HttpClient> http;
  try {
    // The default limit is scaled and cut to whole milliseconds: 30000 at a scale of 0.1 would
    // give 3000.
    const auto limit = std::chrono::milliseconds(
        static_cast<int64_t>(HttpClientConfig{}.total_timeout.count() * options.endpoints.limit_scale));
    http = std::make_shared<HttpClient>(
        HttpClientConfig{.total_timeout = limit, .extra_ca_file = options.endpoints.extra_ca_file});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "http client: %s\n", e.what());
    std::exit(1);
  }

  auto core = std::make_shared<Core>();
  core->app = std::move(app);
  core->data_dir = data_dir;
  core->http_client = std::move(http);
  // Must come before `db` is moved into the Core, since it reads the file and the commit counter
  // through that pointer.
  core->readers.attach(db->file(), db->gurbani_commits());
  *core->db.lock() = std::move(db);
  *core->settings.lock() = std::move(settings);
  core->runtime = options.runtime ? options.runtime : std::make_shared<Runtime>();
  core->endpoints = std::move(options.endpoints);
  core->recogniser_library = std::move(options.recogniser_library);

  {
    auto s = core->settings.lock();
    // Saves what complete_settings filled in, so that a newly made PIN is still the same at the
    // next start.
    write_settings(*s, core->data_dir);  // a failed write leaves the start going
  }
  {
    auto db_lock = core->db.lock();
    seed_sequences(**db_lock);
  }
  return core;
}
