#pragma once
#include <string>

// The script that defines the page's global `mirevalt` before any script of the page runs.
std::string bridge_script(const std::string& token);
