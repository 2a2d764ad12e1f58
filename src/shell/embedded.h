#pragma once
// Files built into the executable, each packed with Brotli. cmake/embed.cmake turns a folder (or a list of
// files) into a table at build time; the generated header <embedded/NAME.h> declares `embedded_NAME()`.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct EmbeddedFile {
  std::string_view key;  // "/" and the path below the table's folder, forward slashes
  const uint8_t* packed;
  size_t packed_size;
  size_t size;  // unpacked
};

// Rows sorted by key.
using EmbeddedTable = std::span<const EmbeddedFile>;

const EmbeddedFile* find_embedded(EmbeddedTable table, std::string_view key);

// Unpacks a row into a fresh buffer; nothing stays cached.
std::string unpack_embedded(const EmbeddedFile& file);

// find_embedded and unpack_embedded in one step.
std::optional<std::string> embedded_file(EmbeddedTable table, std::string_view key);

// The content type to answer a file with, from its name's extension.
std::string_view embedded_content_type(std::string_view key);
