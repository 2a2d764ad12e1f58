#pragma once
#include <string>

// A new phone-remote PIN: six decimal digits with leading zeros, from the operating system's random source.
std::string new_remote_pin();
