#pragma once
#include <string>

struct Core;

// Stores every line of a JSON-lines file of stored-form verses, then rebuilds the English full-text index.
void harness_load_verses(Core& core, const std::string& file);

// Stores the books, Banis, Bani lines and verses of an (unpacked) base pack as the download's import does:
// one transaction, stored verses kept, each Bani named in the pack getting exactly the pack's lines.
void harness_load_base(Core& core, const std::string& file);
