#pragma once
#include <string>

#include "state/endpoints.h"

struct Core;

// An Endpoints record from a JSON object of its field names (any subset; the others keep their compiled-in
// values). Throws std::runtime_error for an unreadable file, an unknown key or a value of the wrong type.
Endpoints harness_read_endpoints(const std::string& file);

// Stores every line of a JSON-lines file of stored-form verses, then rebuilds the English full-text index.
void harness_load_verses(Core& core, const std::string& file);
