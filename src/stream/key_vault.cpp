/*
 * Finds, makes and keeps the 32-byte wrapping key. One detached thread asks the keyring and leaves
 * its answer in the shared `Lookup`, under its mutex; `known` waits briefly for that answer and
 * reads the key file as well, so a caller can try both keys. `make_key` uses the keyring only if
 * the lookup has finished and reached it, and otherwise falls back to the file. It doesn't check
 * for an existing key, so call `known` first.
 */
#include "stream/key_vault.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/shell.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kKeySize = 32;

std::optional<std::string> read_key_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Room for one byte more than a key, so a file that is too long shows up as 33 bytes read and is
  // refused instead of being cut to fit.
  std::string key(kKeySize + 1, '\0');
  ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (n != ssize_t(kKeySize)) return std::nullopt;
  key.resize(kKeySize);
  return key;
}

void write_key_file(const fs::path& file, const std::string& key) {
  auto fail = [&](const std::string& what) {
    throw std::runtime_error(what + " " + file.parent_path().string() + ": " + std::strerror(errno));
  };
  fs::path dir = file.parent_path();
  if (::mkdir(dir.parent_path().c_str(), 0700) != 0 && errno != EEXIST) fail("Could not create");
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) fail("Could not create");
  ::chmod(dir.c_str(), 0700);
  // Written beside the target and renamed over it after the sync, so a reader finds the old key or
  // the whole new one, not a part.
  fs::path tmp = file;
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail("Could not write in");
  ::fchmod(fd, 0600);
  bool ok = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && ::fsync(fd) == 0;
  // The close stands first in the expression so that it runs even when the write has failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) fail("Could not write in");
}

// Takes exactly 64 lower-case digits, the form `store` writes; "7f" becomes 7 << 4 | 15 = 127.
// Anything else counts as no key.
std::optional<std::string> from_hex(const std::string& hex) {
  if (hex.size() != 2 * kKeySize) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string key(kKeySize, '\0');
  for (size_t i = 0; i < kKeySize; ++i) {
    int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    key[i] = char(hi << 4 | lo);
  }
  return key;
}

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.mirevalt.app.StreamKeys", SECRET_SCHEMA_NONE, {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}};
  return &s;
}

// Runs one blocking keyring call on its own thread and cancels it when it outlives the limit.
template <class R, class F>
std::optional<R> within(std::chrono::milliseconds limit, F call) {
  GCancellable* cancel = g_cancellable_new();
  // Shared with the detached thread, so a call that outlives the wait still has somewhere to put
  // its result, which nobody then reads.
  auto task = std::make_shared<std::packaged_task<R(GCancellable*)>>(call);
  auto answer = task->get_future();
  std::thread([task, cancel] {
    (*task)(cancel);
    g_object_unref(cancel);
  }).detach();
  if (answer.wait_for(limit) == std::future_status::ready) return answer.get();
  g_cancellable_cancel(cancel);
  return std::nullopt;
}

class LibsecretKeyring : public Keyring {
 public:
  Answer lookup() override {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "purpose", "stream-keys", nullptr);
    Answer a;
    // A keyring that answers without an item is still reached: `key` stays empty, and `make_key`
    // may store a new one there.
    a.reached = error == nullptr;
    if (error) g_error_free(error);
    if (text) {
      std::string hex = text;
      secret_password_free(text);
      a.key = from_hex(hex);
    }
    return a;
  }

  bool store(const std::string& key, std::chrono::milliseconds limit) override {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : key) hex += {digits[c >> 4], digits[c & 15]};
    // The text is captured by copy because the call may go on after this method has returned.
    auto stored = within<bool>(limit, [hex](GCancellable* cancel) {
      GError* error = nullptr;
      bool ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Velkoran Rere stream keys",
                                           hex.c_str(), cancel, &error, "purpose", "stream-keys", nullptr);
      if (error) g_error_free(error);
      return ok;
    });
    return stored.value_or(false);
  }
};

}  // namespace

std::unique_ptr<Keyring> desktop_keyring() { return std::make_unique<LibsecretKeyring>(); }

// An empty XDG_CONFIG_HOME counts as unset. Without HOME either, the folder is /.config.
fs::path default_key_file(const std::string& app_id) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg && *xdg) base = xdg;
  else base = fs::path(std::getenv("HOME") ? std::getenv("HOME") : "/") / ".config";
  return base / app_id / "stream-keys.key";
}

struct KeyVault::Lookup {
  explicit Lookup(std::unique_ptr<Keyring> k) : keyring(std::move(k)) {}
  std::unique_ptr<Keyring> keyring;
  std::mutex mutex;
  std::condition_variable done;
  bool started = false;
  std::chrono::steady_clock::time_point began;
  bool finished = false;
  Keyring::Answer answer;
};

KeyVault::KeyVault(std::unique_ptr<Keyring> secrets, fs::path key_file)
    : lookup_(std::make_shared<Lookup>(std::move(secrets))), key_file_(std::move(key_file)) {}

void KeyVault::begin_lookup() {
  {
    std::lock_guard lock(lookup_->mutex);
    if (lookup_->started) return;
    lookup_->started = true;
    lookup_->began = std::chrono::steady_clock::now();
  }
  // The thread holds its own reference to the state, and asks the keyring before taking the mutex,
  // so `known` can time out while the keyring is still silent.
  std::thread([lookup = lookup_] {
    Keyring::Answer answer = lookup->keyring->lookup();
    std::lock_guard lock(lookup->mutex);
    lookup->answer = answer;
    lookup->finished = true;
    lookup->done.notify_all();
  }).detach();
}

WrappingKeys KeyVault::known() {
  begin_lookup();
  WrappingKeys keys;
  {
    std::unique_lock lock(lookup_->mutex);
    // The deadline counts from the start of the lookup, not from this call: 100 ms in, at most 150
    // ms remain, and after 250 ms callers no longer wait.
    lookup_->done.wait_until(lock, lookup_->began + kKeyringMoment, [&] { return lookup_->finished; });
    keys.keyring_waiting = !lookup_->finished;
    if (lookup_->finished) keys.keyring = lookup_->answer.key;
  }
  keys.file = read_key_file(key_file_);
  return keys;
}

std::string KeyVault::make_key() {
  std::string key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(kKeySize)) != 1)
    throw std::runtime_error("Could not make a key to protect the stream keys.");
  bool keyring;
  {
    std::lock_guard lock(lookup_->mutex);
    keyring = lookup_->finished && lookup_->answer.reached;
  }
  // A store that outlives the moment may still land; it holds this same key, so either place reads alike.
  if (keyring && lookup_->keyring->store(key, kKeyringMoment)) {
    std::lock_guard lock(lookup_->mutex);
    // Later calls of `known` give out this answer, as the keyring is not asked again.
    lookup_->answer.key = key;
  } else {
    write_key_file(key_file_, key);
  }
  return key;
}

// Built on the first call and shared by all callers; building it does not start the lookup.
KeyVault& process_key_vault() {
  static KeyVault vault(desktop_keyring(), default_key_file(kAppIdentifier));
  return vault;
}
