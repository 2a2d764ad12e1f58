/*
 * Holds the settings lock just long enough to copy one string.
 */
#include "state/bani_length.h"

#include "state/core.h"

std::string bani_length_setting(Core& core) { return core.settings.lock()->bani_length; }
