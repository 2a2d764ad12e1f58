/*
 * Builds data server addresses, reads the manifest JSON into records and checks the manifest's
 * signature. Reading goes through tables of fields: the Manifest table hands "base" and each entry
 * of "sources" to the same File reader. The signature check works on the raw manifest bytes and
 * parses none of them, so a caller can run it first and call read_manifest only after it answers
 * true. The base64 and scalar helpers serve that check alone, and no state is kept between calls.
 */
#include "packs/manifest.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "base/unicode.h"
#include "state/endpoints.h"
#include "base/json_reader.h"

using json_read::Cursor;
using json_read::Field;
using json_read::Next;

std::string data_base_url(const Endpoints& endpoints) { return endpoints.data_server; }

std::string data_file_url(const Endpoints& endpoints, std::string_view name) {
  return data_base_url(endpoints) + "/" + std::string(name);
}

namespace {

void read_file(Cursor& in, File& out) {
  // The third value marks a field that has to be present. "verses" lacks it, so a file without a
  // count keeps the 0 of a new File.
  static const Field<File> fields[] = {
      {"file", [](Cursor& c, File& f) { f.file = c.read_string(); }, true},
      {"size", [](Cursor& c, File& f) { f.size = c.read_unsigned(UINT64_MAX, "u64"); }, true},
      {"sha256", [](Cursor& c, File& f) { f.sha256 = c.read_string(); }, true},
      {"verses", [](Cursor& c, File& f) { f.verses = uint32_t(c.read_unsigned(UINT32_MAX, "u32")); }},
  };
  json_read::read_record(in, out, "struct File", fields);
}

void read_sources(Cursor& in, std::map<std::string, File>& out) {
  if (in.peek() != Next::Object) in.fail_type("a map");
  // Filled aside and moved over at the end, so a read error halfway through leaves `out` as it
  // was.
  std::map<std::string, File> sources;
  in.enter_object();
  std::string key;
  while (in.next_key(key)) {
    File file;
    read_file(in, file);
    sources[key] = std::move(file);  // a repeated book id: the later entry wins
  }
  out = std::move(sources);
}

}  // namespace

Manifest read_manifest(std::string_view bytes) {
  return json_read::read_text<Manifest>(bytes, [](Cursor& in) {
    static const Field<Manifest> fields[] = {
        {"format", [](Cursor& c, Manifest& m) { m.format = uint32_t(c.read_unsigned(UINT32_MAX, "u32")); }, true},
        {"base", [](Cursor& c, Manifest& m) { read_file(c, m.base); }, true},
        {"sources", [](Cursor& c, Manifest& m) { read_sources(c, m.sources); }, true},
    };
    Manifest manifest;
    json_read::read_record(in, manifest, "struct Manifest", fields);
    return manifest;
  });
}

namespace {

// Decodes base64 whose alphabet has already been checked; answers nothing when the length is impossible or
// the unused low bits of the last character are not zero.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, bool padded) {
  std::string standard(text);
  if (!padded) {
    // One character left over holds 6 bits, too few for a byte. The 86 characters of a signature
    // leave 2 over and get "==", which makes 88.
    if (standard.size() % 4 == 1) return std::nullopt;
    while (standard.size() % 4 != 0) standard += '=';
  }
  if (standard.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(standard.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(standard.data()), int(standard.size()));
  if (n < 0) return std::nullopt;
  size_t pad = 0;
  while (pad < standard.size() && standard[standard.size() - 1 - pad] == '=') ++pad;
  if (pad > 2) return std::nullopt;
  // EVP_DecodeBlock counts padding as decoded zero bytes: 88 characters give n = 66, and taking
  // off 2 for "==" leaves the 64 signature bytes.
  out.resize(size_t(n) - pad);
  // Canonical form: re-encoding must give back the same text, so no stray low bits.
  std::string again(4 * ((out.size() + 2) / 3) + 1, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()), out.data(), int(out.size()));
  // The encoder ends its text with a NUL, for which the buffer has one extra byte; it must go
  // before the comparison.
  again.resize(again.find('\0'));
  if (again != standard) return std::nullopt;
  return out;
}

bool in_alphabet(char c, bool url_safe) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return url_safe ? (c == '-' || c == '_') : (c == '+' || c == '/');
}

// The Ed25519 group order L, little-endian.
constexpr std::array<unsigned char, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S (little-endian) below L: compared from the most significant byte down.
bool scalar_is_canonical(const unsigned char* s) {
  // The top byte of L is 0x10, so an S starting with 0x0f passes in the first step, one with 0x11
  // fails there, and 0x10 moves on to the next byte.
  for (int i = 31; i >= 0; --i) {
    if (s[i] < kGroupOrder[size_t(i)]) return true;
    if (s[i] > kGroupOrder[size_t(i)]) return false;
  }
  return false;  // equal to L
}

}  // namespace

bool verify_manifest_signature(std::string_view manifest, std::string_view signature, std::string_view public_key) {
  std::string_view text = trim_white_space(signature);
  if (text.size() != 86) return false;
  std::string standard;
  for (char c : text) {
    // Checked before the translation below, so "+" and "/" are refused here although the decoder
    // would take them. Padding is in neither alphabet and fails too.
    if (!in_alphabet(c, true)) return false;
    standard += c == '-' ? '+' : c == '_' ? '/' : c;
  }
  auto sig = decode_base64(standard, false);
  if (!sig || sig->size() != 64) return false;
  // An Ed25519 signature is R followed by S, 32 bytes each, so S starts at byte 32.
  if (!scalar_is_canonical(sig->data() + 32)) return false;

  if (public_key.size() != 44) return false;
  for (size_t i = 0; i < 43; ++i)
    if (!in_alphabet(public_key[i], false)) return false;
  if (public_key[43] != '=') return false;
  auto key = decode_base64(public_key, true);
  if (!key || key->size() != 32) return false;

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest stays null because Ed25519 does its own hashing; OpenSSL then takes the message in
  // one call, not in pieces.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), reinterpret_cast<const unsigned char*>(manifest.data()),
                          manifest.size()) == 1;
}
