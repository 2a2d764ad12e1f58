#pragma once
#include <string>

struct Core;

// Stores every line of a JSON-lines file of stored-form verses, then rebuilds the English full-text index.
void harness_load_verses(Core& core, const std::string& file);
