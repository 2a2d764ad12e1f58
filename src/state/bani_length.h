#pragma once
#include <string>

struct Core;

// The `bani_length` setting, copied out under the settings lock, which is released before returning.
std::string bani_length_setting(Core& core);
