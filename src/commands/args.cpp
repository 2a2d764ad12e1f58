/*
 * Reads named values out of a call's JSON payload for the command handlers. The typed readers find
 * the value with member() and pass it to convert(), and a failure in either becomes a CommandError
 * that names the command and the key. Reading changes nothing in the call, so a key can be read
 * again.
 */
#include "commands/command.h"

#include "base/json_reader.h"

using json_read::Cursor;

// The pointer leads into the call's own payload. JSON that is not an object counts as having no
// members, while a byte payload throws even for an optional key.
const nlohmann::json* Args::member(const char* key, bool required) const {
  if (has_bytes())
    throw CommandError("command " + call_.name + " expected a value for key " + key +
                       " but the IPC call used a bytes payload");
  const auto& payload = std::get<nlohmann::json>(call_.payload);
  const nlohmann::json* found = nullptr;
  if (payload.is_object()) {
    auto it = payload.find(key);
    if (it != payload.end()) found = &*it;
  }
  if (!found && required) throw CommandError("command " + call_.name + " missing required key " + key);
  return found;
}

// convert() ends its catch branch with this call and has no value to return there, so this must
// always throw.
void Args::invalid(const char* key, const std::string& message) const {
  throw CommandError(std::string("invalid args `") + key + "` for command `" + call_.name + "`: " + message);
}

std::string Args::text(const char* key) const {
  return convert<std::string>(key, *member(key, true), [](Cursor& in) { return in.read_string(); });
}

// A missing key and a JSON null both give nullopt; a value of another type still throws.
std::optional<std::string> Args::text_or_null(const char* key) const {
  const auto* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return convert<std::string>(key, *v, [](Cursor& in) { return in.read_string(); });
}

int64_t Args::integer(const char* key) const {
  return convert<int64_t>(key, *member(key, true), [](Cursor& in) { return in.read_signed("i64"); });
}

std::optional<int64_t> Args::integer_or_null(const char* key) const {
  const auto* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return convert<int64_t>(key, *v, [](Cursor& in) { return in.read_signed("i64"); });
}

std::optional<uint64_t> Args::unsigned_or_null(const char* key) const {
  const auto* v = member(key, false);
  if (!v || v->is_null()) return std::nullopt;
  return convert<uint64_t>(key, *v, [](Cursor& in) { return in.read_unsigned(UINT64_MAX, "u64"); });
}

bool Args::flag(const char* key) const {
  return convert<bool>(key, *member(key, true), [](Cursor& in) { return in.read_bool(); });
}

std::vector<std::string> Args::text_list(const char* key) const {
  return convert<std::vector<std::string>>(key, *member(key, true), [](Cursor& in) {
    std::vector<std::string> list;
    json_read::read_into(in, list);
    return list;
  });
}

// Only absence is an error here: a member that is present but null is returned as null.
nlohmann::json Args::any(const char* key) const { return *member(key, true); }

