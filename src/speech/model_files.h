#pragma once
// The listening model's files in the data folder's `auto` folder: where they live and whether each is there.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/endpoints.h"

std::filesystem::path auto_dir(const std::filesystem::path& data_dir);

// The file exists (links followed) and its length is the entry's size. The digest is not computed here.
bool model_file_present(const std::filesystem::path& data_dir, const ModelFile& entry);

// The build carries a digest for this file that can be checked: 64 lower-case hexadecimal characters, not
// the all-zero placeholder of a build made without the real ones.
bool has_digest(const ModelFile& entry);

// Bytes still to fetch: the sizes of the entries that are not present.
uint64_t missing_bytes(const std::filesystem::path& data_dir, const std::vector<ModelFile>& files);

// Checks a file against its SHA-256 (lower-case hex). The outcome of a match is kept per path, keyed by the
// file's device, inode, size and modification time, so an unchanged file is hashed once per process.
// Answers nullopt on a match, else what is wrong ("does not match its digest", or the system's reason).
std::optional<std::string> digest_fault(const std::filesystem::path& file, const std::string& sha256);
