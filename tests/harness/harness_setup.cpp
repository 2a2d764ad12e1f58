#include "harness_setup.h"

#include <fstream>
#include <stdexcept>

#include "db/verse_store.h"
#include "state/core.h"

void harness_load_verses(Core& core, const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + ": cannot be read");
  auto db_lock = core.db.lock();
  Db& db = **db_lock;
  Transaction tx(db);
  std::string line;
  for (size_t line_no = 1; std::getline(in, line); ++line_no) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto where = [&] { return file + " line " + std::to_string(line_no) + ": "; };
    nlohmann::json verse;
    try {
      verse = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
      throw std::runtime_error(where() + e.what());
    }
    auto src = verse.is_object() ? verse.find("src") : verse.end();
    if (src == verse.end() || !src->is_string()) throw std::runtime_error(where() + "no \"src\" book id");
    try {
      store_verse(db, verse, src->get<std::string>(), true);
    } catch (const DbError& e) {
      throw std::runtime_error(where() + e.what());
    }
  }
  tx.commit();
  rebuild_english_index(db);
}

Endpoints harness_read_endpoints(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file + ": cannot be read");
  nlohmann::json given;
  try {
    given = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(file + ": " + e.what());
  }
  if (!given.is_object()) throw std::runtime_error(file + ": not a JSON object");
  Endpoints e;
  std::pair<const char*, std::string*> texts[] = {
      {"banidb", &e.banidb},           {"data_server", &e.data_server},       {"model_server", &e.model_server},
      {"model_hub", &e.model_hub},     {"youtube_ingest", &e.youtube_ingest}, {"facebook_ingest", &e.facebook_ingest},
      {"pack_public_key", &e.pack_public_key}, {"extra_ca_file", &e.extra_ca_file}};
  std::pair<const char*, double*> numbers[] = {{"wait_scale", &e.wait_scale}, {"limit_scale", &e.limit_scale}};
  for (const auto& [key, value] : given.items()) {
    auto wrong = [&](const char* what) { return std::runtime_error(file + ": `" + key + "` must be " + what); };
    bool known = false;
    for (auto& [name, field] : texts) {
      if (key != name) continue;
      if (!value.is_string()) throw wrong("a string");
      *field = value.get<std::string>();
      known = true;
    }
    for (auto& [name, field] : numbers) {
      if (key != name) continue;
      if (!value.is_number() || value.get<double>() <= 0) throw wrong("a number above 0");
      *field = value.get<double>();
      known = true;
    }
    if (key == "banidb_per_minute") {
      if (!value.is_number_unsigned() || value.get<uint64_t>() == 0 || value.get<uint64_t>() > UINT32_MAX)
        throw wrong("a whole number from 1 to 4294967295");
      e.banidb_per_minute = value.get<uint32_t>();
      known = true;
    }
    if (!known) throw std::runtime_error(file + ": unknown key `" + key + "`");
  }
  return e;
}
