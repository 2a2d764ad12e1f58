#pragma once
// Case rules of protocols (header names, schemes, host names, file extensions): ASCII letters only, never
// the locale's.
#include <string>
#include <string_view>

std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);
