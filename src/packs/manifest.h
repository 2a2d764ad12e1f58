#pragma once
// The signed list of data packs on the data server: `manifest.json` (the Manifest) and `manifest.sig` (its
// Ed25519 signature, URL-safe base64), read only after the signature checks out.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct Endpoints;

// One file of the data server.
struct File {
  std::string file;  // name below the base address; may hold "/"
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  uint32_t verses = 0;  // lines of a book pack; 0 when not given
};

struct Manifest {
  uint32_t format = 0;
  File base;
  std::map<std::string, File> sources;  // book id -> its pack; a repeated id keeps the later entry
};

// The base address of the data server, ending in /gurbani-data.
std::string data_base_url(const Endpoints& endpoints);
// The address of one file: the base address, "/" and the name, joined as text.
std::string data_file_url(const Endpoints& endpoints, std::string_view name);

// Throws json_read::ReadError with the reader's sentence (field named, line and column).
Manifest read_manifest(std::string_view bytes);

// True only when `signature` (the text of manifest.sig) is a valid signature of exactly `manifest` under
// `public_key` (standard base64 of 32 bytes). Never says why not. Bytes that are not UTF-8 count as U+FFFD,
// which is outside the signature's alphabet.
bool verify_manifest_signature(std::string_view manifest, std::string_view signature, std::string_view public_key);
