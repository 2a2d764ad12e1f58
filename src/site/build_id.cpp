/*
 * Hashes the four page texts into one 64-bit number. pages_build_id takes the texts from the
 * built-in table, pages_build_id_of joins them with a separator, and siphash runs the joined
 * message through SipState block by block.
 */
#include "site/build_id.h"

#include <bit>
#include <cstring>
#include <string>

#include "site/builtin_files.h"

namespace {

struct SipState {
  uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
    v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
  }
};

// Puts the first byte lowest whatever the machine's byte order; n must be at most 8, and 0 gives
// 0.
uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

}  // namespace

uint64_t siphash(std::string_view message, uint64_t k0, uint64_t k1, int c, int d) {
  SipState s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
             k1 ^ 0x7465646279746573ull};
  auto data = reinterpret_cast<const unsigned char*>(message.data());
  size_t full = message.size() / 8 * 8;
  auto compress = [&](uint64_t m) {
    s.v3 ^= m;
    for (int i = 0; i < c; ++i) s.round();
    s.v0 ^= m;
  };
  for (size_t i = 0; i < full; i += 8) compress(load_le(data + i, 8));
  // The last block holds the 0 to 7 left-over bytes with the length's low byte on top, so it runs
  // even when nothing is left over: 11 bytes give 3 bytes and 11 << 56.
  compress(load_le(data + full, message.size() - full) | (uint64_t(message.size() & 0xff) << 56));
  s.v2 ^= 0xff;
  for (int i = 0; i < d; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t pages_build_id_of(std::string_view overlay, std::string_view viewer, std::string_view render_js,
                           std::string_view render_css) {
  std::string message;
  message.reserve(overlay.size() + viewer.size() + render_js.size() + render_css.size() + 4);
  for (auto text : {overlay, viewer, render_js, render_css}) {
    message.append(text);
    // 0xFF never occurs in UTF-8, so text moved from the end of one file to the start of the next
    // still changes the message.
    message.push_back('\xff');
  }
  return siphash(message, 0, 0, 1, 3);
}

uint64_t pages_build_id() {
  // The four texts are always in the table (the unit tests hold the build to that).
  static const uint64_t id =
      pages_build_id_of(builtin_file("/overlay.html").value(), builtin_file("/viewer.html").value(),
                        builtin_file("/render.js").value(), builtin_file("/render.css").value());
  return id;
}
