#pragma once
// The per-user wrapping key that protects the stream keys on disk: kept in the desktop's Secret Service
// when a keyring answers, else in a key file (0600, in a 0700 folder) under the user's configuration
// folder, never in the data folder. It is looked up once per process, off the calling thread.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

inline constexpr std::chrono::milliseconds kKeyringLimit{2000};

// A keyring holding one item: the wrapping key. Answers within `limit` or counts as not answering.
class Keyring {
 public:
  virtual ~Keyring() = default;
  struct Answer {
    bool answered = false;            // a keyring replied in time
    std::optional<std::string> key;   // the stored key (32 bytes) when it holds one
  };
  virtual Answer lookup(std::chrono::milliseconds limit) = 0;
  virtual bool store(const std::string& key, std::chrono::milliseconds limit) = 0;
};

// The desktop's Secret Service through libsecret.
std::unique_ptr<Keyring> desktop_keyring();

// $XDG_CONFIG_HOME (default ~/.config) / application id / stream-keys.key
std::filesystem::path default_key_file(const std::string& app_id);

class KeyVault {
 public:
  KeyVault(std::unique_ptr<Keyring> secrets, std::filesystem::path key_file);
  ~KeyVault();
  // Starts the lookup on its own thread; later calls do nothing.
  void begin_lookup();
  // The existing key, or none. Waits for a lookup still under way (it gives up on the keyring in 2 s).
  std::optional<std::string> key();
  // The key to protect with: the existing one, or a new one made now and kept where the lookup said.
  // Throws std::runtime_error with the reason when a new key cannot be kept.
  std::string key_for_saving();

 private:
  void lookup();
  std::unique_ptr<Keyring> secrets_;
  std::filesystem::path key_file_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool started_ = false;
  bool finished_ = false;
  bool keyring_answered_ = false;
  std::optional<std::string> key_;
};

// The vault of this process: the desktop's keyring, else the key file of this application. The core starts
// its lookup at start, so the first key command finds it done.
KeyVault& process_key_vault();
