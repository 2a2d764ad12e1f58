#pragma once
// The per-user wrapping key that protects the stream keys on disk: kept in the desktop's Secret Service
// when a keyring answers, else in a key file (0600, in a 0700 folder) under the user's configuration
// folder, never in the data folder. The keyring is asked once per process, on its own thread, for as long as
// it takes: a keyring still locked at login answers only once the operator unlocks it, and until then it is
// "not answered yet", never "no key".
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The longest a key command waits on the keyring: for the lookup begun at start, or to store a new key.
inline constexpr std::chrono::milliseconds kKeyringMoment{250};

// A keyring holding one item: the wrapping key.
class Keyring {
 public:
  virtual ~Keyring() = default;
  struct Answer {
    bool reached = false;             // false: no keyring here (or it failed), so the key file is used
    std::optional<std::string> key;   // the stored key (32 bytes) when it holds one
  };
  // Blocks until the keyring answers, which may be never.
  virtual Answer lookup() = 0;
  // Counts as not stored when it takes longer than `limit`.
  virtual bool store(const std::string& key, std::chrono::milliseconds limit) = 0;
};

// The desktop's Secret Service through libsecret.
std::unique_ptr<Keyring> desktop_keyring();

// $XDG_CONFIG_HOME (default ~/.config) / application id / stream-keys.key
std::filesystem::path default_key_file(const std::string& app_id);

// The wrapping keys known at one moment. Saved keys are under one of them: under the key file's when they
// were saved before the keyring answered. Each protected value's check tells which one fits.
struct WrappingKeys {
  bool keyring_waiting = false;        // the keyring has not answered yet
  std::optional<std::string> keyring;  // its key, once it answered with one
  std::optional<std::string> file;     // the key file's key
};

class KeyVault {
 public:
  KeyVault(std::unique_ptr<Keyring> secrets, std::filesystem::path key_file);
  // Starts the lookup on its own thread; later calls do nothing.
  void begin_lookup();
  // What is known now; waits for the keyring only until kKeyringMoment after the lookup began.
  WrappingKeys known();
  // A new wrapping key, kept in the keyring when it answered and stores it within a moment, else in the key
  // file. Throws std::runtime_error with the reason when it cannot be kept.
  std::string make_key();

 private:
  struct Lookup;
  std::shared_ptr<Lookup> lookup_;  // shared with the lookup's thread, which may outlive the vault
  std::filesystem::path key_file_;
};

// The vault of this process: the desktop's keyring, else the key file of this application. The core starts
// its lookup at start, so the first key command finds it done.
KeyVault& process_key_vault();
