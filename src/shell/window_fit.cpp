/*
 * Compares width and height only; the work area's position plays no part.
 */
#include "shell/window_fit.h"

bool needs_maximise(const std::optional<Rect>& work_area, const std::optional<PixelSize>& outer) {
  if (!work_area || !outer) return false;
  return outer->width > work_area->width || outer->height > work_area->height;
}
