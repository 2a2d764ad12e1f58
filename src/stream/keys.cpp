/*
 * Loads and saves the stream keys in live.json, with each non-empty key encrypted under a wrapping
 * key from the `KeyVault`. Loading reads the record, then tries the known wrapping keys on each
 * protected value. Saving first opens the old record the same way, both to reuse its wrapping key
 * and to refuse while the keyring may still hold the one that fits; then it encrypts the new
 * values and replaces the file. The field name is bound into each encrypted value, so both
 * directions must pass the same name.
 */
#include "stream/keys.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "base/json_writer.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "stream/key_vault.h"

namespace fs = std::filesystem;
using json_read::Cursor;
using json_read::Field;

namespace {

constexpr std::string_view kPrefix = "enc1:";
constexpr size_t kNonce = 12, kTag = 16;

// These names must match the ones `keys_text` writes, or a saved record would not read back.
const Field<Keys> kKeysFields[] = {
    {"youtube", [](Cursor& in, Keys& k) { k.youtube = in.read_string(); }},
    {"facebook", [](Cursor& in, Keys& k) { k.facebook = in.read_string(); }},
    {"use_youtube", [](Cursor& in, Keys& k) { k.use_youtube = in.read_bool(); }},
    {"use_facebook", [](Cursor& in, Keys& k) { k.use_facebook = in.read_bool(); }},
};

// Serves both the file and the answers to callers. `unread` is written only when true, and
// `save_keys` leaves it out, so the mark does not reach the disk.
std::string keys_text(const Keys& k, bool pretty, bool unread = false) {
  json_write::Out out(pretty);
  out.begin_object();
  out.key("youtube");
  out.value(k.youtube);
  out.key("facebook");
  out.value(k.facebook);
  out.key("use_youtube");
  out.value(k.use_youtube);
  out.key("use_facebook");
  out.value(k.use_facebook);
  if (unread) {
    out.key("unread");
    out.value(true);
  }
  out.end_object();
  return out.take();
}

std::string base64(const std::string& bytes) {
  // Four characters for every three bytes begun, plus one for the zero that EVP_EncodeBlock adds
  // at the end; the resize removes it again.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (char c : text)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded bytes: "QQ==" gives 3, and taking off the two signs
  // leaves the 1 real byte.
  size_t pad = text.empty() ? 0 : (text.back() == '=') + (text.size() > 1 && text[text.size() - 2] == '=');
  out.resize(size_t(n) - pad);
  return out;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool is_protected(const std::string& stored) { return stored.rfind(kPrefix, 0) == 0; }

// The record in live.json as stored; any fault of the file gives the defaults.
Keys read_stored(const fs::path& data_dir) {
  std::ifstream in(data_dir / "live.json", std::ios::binary);
  if (!in) return Keys{};
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  if (in.bad() || !is_valid_utf8(text)) return Keys{};
  try {
    return json_read::read_text<Keys>(text, read_keys);
  } catch (const json_read::ReadError&) {
    return Keys{};
  }
}

// The stored record with each protected value opened by whichever known wrapping key fits it.
struct Opened {
  LoadedKeys loaded;
  std::optional<std::string> wrapping;  // the key that opened a saved key
};

// Works on a copy of the record. A value that no candidate opens is emptied, so encrypted text is
// not passed on as a key; it counts as unread only while the keyring is still to answer, since its
// key may yet fit. If the two values opened under different keys, `wrapping` holds the one for
// facebook, which is opened last.
Opened open_stored(const Keys& stored, const WrappingKeys& known) {
  Opened out{{stored, false}, std::nullopt};
  auto open = [&](std::string& value, const char* field) {
    if (!is_protected(value)) return;
    for (const auto& candidate : {known.keyring, known.file}) {
      if (auto plain = candidate ? unprotect_key(value, field, candidate) : std::nullopt) {
        value = *plain;
        out.wrapping = candidate;
        return;
      }
    }
    value.clear();
    out.loaded.unread = out.loaded.unread || known.keyring_waiting;
  };
  open(out.loaded.keys.youtube, "youtube");
  open(out.loaded.keys.facebook, "facebook");
  return out;
}

bool has_protected(const Keys& k) { return is_protected(k.youtube) || is_protected(k.facebook); }

}  // namespace

Keys read_keys(Cursor& in) {
  Keys keys;
  json_read::read_record(in, keys, "struct Keys", kKeysFields);
  return keys;
}

std::string keys_json(const Keys& keys) { return keys_text(keys, false); }

std::string loaded_keys_json(const LoadedKeys& loaded) { return keys_text(loaded.keys, false, loaded.unread); }

// The result is "enc1:" and the base64 of nonce, ciphertext and tag. A 20-character key makes 12 +
// 20 + 16 = 48 bytes, so 64 characters after the prefix. The wrapping key must have 32 bytes,
// because AES-256 reads that many from the pointer whatever the string's size.
std::string protect_key(const std::string& plain, const std::string& field, const std::string& wrapping_key) {
  if (plain.empty()) return "";
  // A fresh nonce for each value: GCM must not use one twice under the same key, and both fields
  // share a wrapping key.
  std::string nonce(kNonce, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), int(kNonce)) != 1)
    throw std::runtime_error("Could not protect the stream keys.");
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string sealed = nonce + std::string(plain.size() + kTag, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data() + kNonce);
  int n = 0, tail = 0;
  // The update without an output buffer feeds in the field name as authenticated data. It has to
  // come before the plaintext, and the tag exists only after the final call.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                      reinterpret_cast<const unsigned char*>(wrapping_key.data()),
                                      reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(field.data()),
                              int(field.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), out, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                              int(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), out + n, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTag), out + plain.size()) == 1;
  if (!ok) throw std::runtime_error("Could not protect the stream keys.");
  return std::string(kPrefix) + base64(sealed);
}

// Gives nothing for bad base64, a missing wrapping key, or a value that was sealed under another
// key or for another field.
std::optional<std::string> unprotect_key(const std::string& stored, const std::string& field,
                                         const std::optional<std::string>& wrapping_key) {
  if (!is_protected(stored)) return stored;  // a plain key of an older file
  auto sealed = unbase64(std::string_view(stored).substr(kPrefix.size()));
  // Anything under 28 bytes can't hold nonce and tag, and `length` below would wrap. Exactly 28 is
  // an empty plaintext.
  if (!sealed || sealed->size() < kNonce + kTag || !wrapping_key) return std::nullopt;
  size_t length = sealed->size() - kNonce - kTag;
  std::string plain(length, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  unsigned char scratch[16];
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                      reinterpret_cast<const unsigned char*>(wrapping_key->data()), in) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(field.data()),
                              int(field.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), length ? reinterpret_cast<unsigned char*>(plain.data()) : scratch, &n,
                              in + kNonce, int(length)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTag),
                                const_cast<unsigned char*>(in + kNonce + length)) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), scratch, &tail) == 1;
  if (!ok) return std::nullopt;
  return plain;
}

LoadedKeys load_keys(const fs::path& data_dir, KeyVault& vault) {
  Keys stored = read_stored(data_dir);
  // Without a protected value the vault is not asked, which also spares the wait for the keyring.
  if (!has_protected(stored)) return {stored, false};
  return open_stored(stored, vault.known()).loaded;
}

void save_keys(const fs::path& data_dir, Keys keys, KeyVault& vault) {
  keys.youtube = std::string(trim_white_space(keys.youtube));
  keys.facebook = std::string(trim_white_space(keys.facebook));
  WrappingKeys known = vault.known();
  Opened saved = open_stored(read_stored(data_dir), known);
  // Saving now would replace keys that can still be opened once the keyring answers.
  if (saved.loaded.unread) throw std::runtime_error(kKeysUnread);
  // With both keys empty there is nothing to encrypt, so no wrapping key is made for it.
  if (!keys.youtube.empty() || !keys.facebook.empty()) {
    // One wrapping key for the saved keys, so every later start reads them with what it knows then.
    std::string wrapping = saved.wrapping ? *saved.wrapping
                           : known.keyring ? *known.keyring
                           : known.file    ? *known.file
                                           : vault.make_key();
    keys.youtube = protect_key(keys.youtube, "youtube", wrapping);
    keys.facebook = protect_key(keys.facebook, "facebook", wrapping);
  }
  std::string text = keys_text(keys, true);
  fs::path tmp = data_dir / "live.json.tmp";
  auto fail = [](int fd) {
    // The reason is taken before the close, which may change errno.
    std::string why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(why);
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(fd);
  ::fchmod(fd, 0600);
  // A write may take only part of the text, so each pass goes on from `done`; one interrupted by a
  // signal is simply tried again.
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(fd);
    done += size_t(n);
  }
  // On disk before the rename, so a crash leaves the old file whole.
  if (::fsync(fd) != 0) fail(fd);
  // The descriptor is given up even when close fails, so -1 keeps `fail` from closing it twice.
  if (::close(fd) != 0) fail(-1);
  if (::rename(tmp.c_str(), (data_dir / "live.json").c_str()) != 0) fail(-1);
}
