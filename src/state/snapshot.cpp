#include "state/snapshot.h"

void publish_state(Core&) {}
