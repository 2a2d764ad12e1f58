#pragma once
// Lenient reading of BaniDB answers: a missing key, a value of another type or a container that is not an
// object all count as absent.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// The value at a path of object keys, or null when any step is absent.
const nlohmann::json* field_at(const nlohmann::json& value, std::initializer_list<const char*> path);
// The value at the path, or JSON null when absent.
nlohmann::json value_at(const nlohmann::json& value, std::initializer_list<const char*> path);
// The text at the path.
std::optional<std::string> text_at(const nlohmann::json& value, std::initializer_list<const char*> path);
// A JSON integer within the signed 64-bit range at the path.
std::optional<int64_t> integer_at(const nlohmann::json& value, std::initializer_list<const char*> path);
// The array at the path, or an empty one.
const nlohmann::json& array_at(const nlohmann::json& value, std::initializer_list<const char*> path);
