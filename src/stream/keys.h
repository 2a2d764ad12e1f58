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

// What load_keys read. `unread`: a saved key is protected under a wrapping key that only the keyring, which
// has not answered yet, may hold. Its field then reads as empty, but it is not "no key": nothing may replace it.
struct LoadedKeys {
  Keys keys;
  bool unread = false;
};

// Why a key command does nothing while the saved keys are unread.
inline constexpr const char* kKeysUnread =
    "The saved stream keys could not be read yet (the keyring has not answered), so nothing was changed. "
    "Unlock the keyring, then try again.";

// The keys as compact JSON in field order, with "unread": true after them when they are unread.
std::string loaded_keys_json(const LoadedKeys& loaded);

// Never fails: any fault of the file gives the defaults; a key that cannot be unprotected, once the keyring has
// answered, reads as empty. Never waits on the keyring for more than a moment.
LoadedKeys load_keys(const std::filesystem::path& data_dir, KeyVault& vault);
// Trims Unicode white space around both keys, protects them under the wrapping key the saved keys are under
// (else the keyring's, else the key file's, else a new one) and replaces live.json (0600) through a temporary
// file. Throws std::runtime_error: kKeysUnread while the saved keys are unread, else the system's text when it
// cannot be written.
void save_keys(const std::filesystem::path& data_dir, Keys keys, KeyVault& vault);

// The stored form of one key field, and back (none when it cannot be unprotected).
std::string protect_key(const std::string& plain, const std::string& field, const std::string& wrapping_key);
std::optional<std::string> unprotect_key(const std::string& stored, const std::string& field,
                                         const std::optional<std::string>& wrapping_key);
