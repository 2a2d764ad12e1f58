#pragma once
#include <nlohmann/json.hpp>
#include <string>

// JSON text of a generic value (keys sorted); invalid UTF-8 in texts is replaced, never fatal.
std::string json_text(const nlohmann::json& value);
