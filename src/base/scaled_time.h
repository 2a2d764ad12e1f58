#pragma once
// Waits and time limits multiplied by a scale: tests shrink them, the program keeps 1.0.
#include <chrono>

inline std::chrono::milliseconds scaled(std::chrono::milliseconds base, double scale) {
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base.count()) * scale));
}
