#pragma once
// Whether the main window must be maximised to fit its monitor at start.
#include <cstdint>
#include <optional>

#include "shell/shell.h"

struct PixelSize {
  uint32_t width = 0, height = 0;
};

// True when the window's outer size is wider or taller than the monitor's work area (strictly); false when
// either is unknown.
bool needs_maximise(const std::optional<Rect>& work_area, const std::optional<PixelSize>& outer);
