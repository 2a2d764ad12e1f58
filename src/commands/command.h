#pragma once
// The command protocol between the front end and the core: a named call with a JSON object of named
// arguments or a raw byte body, answered once with JSON text, raw bytes, or one sentence for the operator.
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "base/json_reader.h"
#include "base/json_text.h"

struct Core;

using Bytes = std::vector<uint8_t>;
using Headers = std::map<std::string, std::string>;  // lower-case names

// A command's failure: one English sentence, shown to the operator unchanged.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Reply {
  bool ok = true;
  std::string text = "null";  // JSON text when ok, else the error sentence
  std::optional<Bytes> raw;   // raw answer (live_media)
};

struct Call {
  std::string name;
  std::variant<nlohmann::json, Bytes> payload = nlohmann::json::object();
  Headers headers;
  std::function<void(Reply)> respond;
};

// The arguments of one call, taken one at a time; a missing or ill-typed one throws CommandError with the
// dispatcher's texts.
class Args {
 public:
  Args(const Call& call) : call_(call) {}

  std::string text(const char* key) const;
  std::optional<std::string> text_or_null(const char* key) const;
  int64_t integer(const char* key) const;
  std::optional<int64_t> integer_or_null(const char* key) const;
  std::optional<uint64_t> unsigned_or_null(const char* key) const;
  bool flag(const char* key) const;
  std::vector<std::string> text_list(const char* key) const;
  nlohmann::json any(const char* key) const;
  // Reads the member with a record reader (json_read) and reports its message as an invalid argument.
  template <class T, class F>
  T record(const char* key, F read) const {
    return convert<T>(key, *member(key, true), read);
  }

  bool has_bytes() const { return std::holds_alternative<Bytes>(call_.payload); }
  const Bytes& bytes() const { return std::get<Bytes>(call_.payload); }
  const Headers& headers() const { return call_.headers; }
  const std::string& command() const { return call_.name; }

 private:
  const nlohmann::json* member(const char* key, bool required) const;
  [[noreturn]] void invalid(const char* key, const std::string& message) const;
  template <class T, class F>
  T convert(const char* key, const nlohmann::json& v, F read) const {
    try {
      return json_read::read_value<T>(v, read);
    } catch (const json_read::ReadError& e) {
      invalid(key, e.what());
    }
  }
  const Call& call_;
};

// A successful answer of a generic JSON value, or of JSON text made elsewhere.
inline Reply json_reply(const nlohmann::json& value) { return Reply{true, json_text(value), std::nullopt}; }
inline Reply text_reply(std::string json) { return Reply{true, std::move(json), std::nullopt}; }

// Signature shared by every command.
using Handler = Reply (*)(Core& core, const Args& args);
