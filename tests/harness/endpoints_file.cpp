/*
 * Turns a JSON file into an Endpoints value by looking up each key in a table of setters, starting
 * from the default values. A setter checks the type and either stores the value or throws
 * std::invalid_argument with a phrase for what it wanted. read_endpoints_file() catches that and
 * rethrows it with the key, so a new field needs only a row in the table and a setter that keeps
 * to this convention.
 */
#include "endpoints_file.h"

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace {

using nlohmann::json;
using Setter = std::function<void(Endpoints&, const json&)>;

// `wanted` completes the sentence, as in: endpoints: "wait_scale" must be a number of at least 0.
[[noreturn]] void wrong_type(const std::string& key, const char* wanted) {
  throw std::runtime_error("endpoints: \"" + key + "\" must be " + wanted);
}

Setter text(std::string Endpoints::*field) {
  return [field](Endpoints& e, const json& v) {
    if (!v.is_string()) throw std::invalid_argument("a string");
    e.*field = v.get<std::string>();
  };
}

Setter number(double Endpoints::*field) {
  return [field](Endpoints& e, const json& v) {
    // The type is tested first: get<double>() on a text would throw the JSON library's own
    // exception, which the caller does not turn into a message with the key. Zero is accepted.
    if (!v.is_number() || v.get<double>() < 0) throw std::invalid_argument("a number of at least 0");
    e.*field = v.get<double>();
  };
}

// An array of {name, label, size, sha256, remote_name (absent or null: the model server only)}.
void model_files(Endpoints& e, const json& v) {
  if (!v.is_array()) throw std::invalid_argument("an array of model files");
  // The given list replaces the default one instead of adding to it, so an empty array leaves no
  // model files.
  e.model_files.clear();
  for (const auto& row : v) {
    auto text_of = [&](const char* key) {
      auto it = row.find(key);
      if (it == row.end() || !it->is_string()) throw std::invalid_argument("model files each with a text \"" + std::string(key) + "\"");
      return it->get<std::string>();
    };
    if (!row.is_object()) throw std::invalid_argument("an array of model file objects");
    // The texts are read from left to right, so the first one missing is the one reported. The
    // size stays 0 until it has been checked below.
    ModelFile file{text_of("name"), text_of("label"), 0, text_of("sha256"), std::nullopt};
    auto size = row.find("size");
    // The parser marks only whole numbers without a minus sign as unsigned, so -1 and 5.0 are both
    // refused.
    if (size == row.end() || !size->is_number_unsigned()) throw std::invalid_argument("model files each with a whole \"size\"");
    file.size = size->get<uint64_t>();
    auto remote = row.find("remote_name");
    if (remote != row.end() && !remote->is_null()) file.remote_name = text_of("remote_name");
    // Without this check a misspelt optional "remote_name" would look the same as an absent one.
    for (const auto& [key, _] : row.items()) {
      if (key != "name" && key != "label" && key != "size" && key != "sha256" && key != "remote_name") {
        throw std::invalid_argument("model files without the unknown key \"" + key + "\"");
      }
    }
    e.model_files.push_back(std::move(file));
  }
}

const std::map<std::string, Setter>& setters() {
  static const std::map<std::string, Setter> table = {
      {"banidb", text(&Endpoints::banidb)},
      {"data_server", text(&Endpoints::data_server)},
      {"model_server", text(&Endpoints::model_server)},
      {"model_hub", text(&Endpoints::model_hub)},
      {"youtube_ingest", text(&Endpoints::youtube_ingest)},
      {"facebook_ingest", text(&Endpoints::facebook_ingest)},
      {"pack_public_key", text(&Endpoints::pack_public_key)},
      {"extra_ca_file", text(&Endpoints::extra_ca_file)},
      {"wait_scale", number(&Endpoints::wait_scale)},
      {"limit_scale", number(&Endpoints::limit_scale)},
      {"model_files", model_files},
      {"banidb_per_minute",
       [](Endpoints& e, const json& v) {
         // The range is checked at 64 bits before narrowing; 4294967296 would otherwise be stored
         // as 0.
         if (!v.is_number_unsigned() || v.get<uint64_t>() > UINT32_MAX) throw std::invalid_argument("a whole number");
         e.banidb_per_minute = v.get<uint32_t>();
       }},
  };
  return table;
}

}  // namespace

Endpoints read_endpoints_file(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("endpoints: " + file + " cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  json doc;
  try {
    doc = json::parse(text.str());
  } catch (const json::exception& e) {
    throw std::runtime_error("endpoints: " + file + ": " + e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("endpoints: " + file + " must hold a JSON object");
  Endpoints endpoints;
  for (const auto& [key, value] : doc.items()) {
    auto setter = setters().find(key);
    if (setter == setters().end()) throw std::runtime_error("endpoints: unknown key \"" + key + "\"");
    try {
      // Only std::invalid_argument is translated, so setters must report a bad value with that
      // type.
      setter->second(endpoints, value);
    } catch (const std::invalid_argument& e) {
      wrong_type(key, e.what());
    }
  }
  return endpoints;
}
