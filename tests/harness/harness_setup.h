#pragma once
#include <string>

#include "state/endpoints.h"

struct Core;

// Stores every line of a JSON-lines file of stored-form verses, then rebuilds the English full-text index.
void harness_load_verses(Core& core, const std::string& file);

// The outside addresses and scales from a JSON object whose keys are Endpoints field names (any subset).
// Throws std::runtime_error naming the file and the key for an unknown key or a value of the wrong type.
Endpoints harness_read_endpoints(const std::string& file);
