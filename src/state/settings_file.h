#pragma once
// settings.json in the data folder: read at start, written whole through settings.json.tmp and a rename.
#include <filesystem>
#include <optional>
#include <string>

#include "state/settings.h"

// Reads settings.json. A missing file gives the defaults; a file that cannot be read is kept as
// settings.json.bad (so nothing the operator made is lost) and the defaults are used.
Settings load_settings(const std::filesystem::path& data_dir);

// Writes the record; answers the reason when the file could not be written. The caller holds the settings lock.
std::optional<std::string> write_settings(const Settings& settings, const std::filesystem::path& data_dir);
