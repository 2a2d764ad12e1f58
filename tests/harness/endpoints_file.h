#pragma once
#include <string>

#include "state/endpoints.h"

// Reads a JSON object whose keys are Endpoints field names (any subset) over the compiled-in values. An
// unknown key, a wrong type or a file that cannot be read throws std::runtime_error naming the fault.
Endpoints read_endpoints_file(const std::string& file);
