#include "harness_setup.h"

#include <stdexcept>

void harness_load_verses(Core&, const std::string&) { throw std::runtime_error("loading verses is not available yet"); }
