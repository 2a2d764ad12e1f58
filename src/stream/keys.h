#pragma once
// The operator's stream keys and the file live.json that holds them. Each key is stored protected:
// "enc1:" + base64(nonce, ciphertext, tag) of AES-256-GCM under the per-user wrapping key, with the field
// name as associated data. A plain value (an older file) is read as it is and protected at the next save.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json_reader.h"

class KeyVault;

struct Keys {
  std::string youtube;
  std::string facebook;
  bool use_youtube = false;
  bool use_facebook = false;
};

// The record from an object (each field optional) or an array of up to four values ("struct Keys").
Keys read_keys(json_read::Cursor& in);
// Compact JSON in field order.
std::string keys_json(const Keys& keys);

// Never fails: any fault of the file gives the defaults; a key that cannot be unprotected reads as empty.
Keys load_keys(const std::filesystem::path& data_dir, KeyVault& vault);
// Trims Unicode white space around both keys, protects them and replaces live.json (0600) through a
// temporary file. Throws std::runtime_error with the system's text when it cannot be written.
void save_keys(const std::filesystem::path& data_dir, Keys keys, KeyVault& vault);

// The stored form of one key field, and back (none when it cannot be unprotected).
std::string protect_key(const std::string& plain, const std::string& field, const std::string& wrapping_key);
std::optional<std::string> unprotect_key(const std::string& stored, const std::string& field,
                                         const std::optional<std::string>& wrapping_key);
