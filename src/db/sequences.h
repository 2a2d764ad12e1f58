#pragma once
#include "db/database.h"

// Repairs the stored running orders and adds the ready-made ones once, when Banis are stored.
// Called with the db lock held; swallows every database failure.
void seed_sequences(Db& db);
