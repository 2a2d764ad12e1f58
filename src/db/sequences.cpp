#include "db/sequences.h"

void seed_sequences(Db&) {}
