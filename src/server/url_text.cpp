/*
 * Decodes address text in two steps, first escapes to bytes and then bytes to UTF-8. Form queries
 * go through utf8_lossy, so bad bytes turn into replacement characters, while a path segment with
 * bad bytes is rejected as a whole.
 */
#include "server/url_text.h"

#include "state/utf8.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t utf8_char_length(std::string_view s, size_t i) {
  unsigned char c = s[i];
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xbf;
  // C0 and C1 are left out because they could only start overlong forms.
  if (c >= 0xc2 && c <= 0xdf) {
    len = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    // The narrower second byte bars overlong forms after E0 and surrogates after ED.
    len = 3, lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
  } else if (c >= 0xf0 && c <= 0xf4) {
    // Likewise F0 bars overlong forms, and F4 stops at U+10FFFF.
    len = 4, lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 1;
  }
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  if (i + 1 >= s.size() || byte(1) < lo || byte(1) > hi) return 1;
  // For the bytes E2 82 41 this stops at 2, so the 41 is kept as a letter of its own.
  size_t k = 2;
  while (k < len && i + k < s.size() && (byte(k) & 0xc0) == 0x80) ++k;
  return k;
}

std::string utf8_lossy(std::string_view s) {
  if (valid_utf8(s)) return std::string(s);
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t len = utf8_char_length(s, i);
    std::string_view piece = s.substr(i, len);
    out += valid_utf8(piece) ? piece : std::string_view("\xEF\xBF\xBD");
    i += len;
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(char(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::map<std::string, std::string> parse_form(std::string_view query) {
  auto decode = [](std::string_view piece) {
    std::string spaced(piece);
    // Done before the escapes are decoded, so an escaped plus survives: "a+b%2Bc" becomes "a b+c".
    for (auto& c : spaced)
      if (c == '+') c = ' ';
    return utf8_lossy(percent_decode(spaced));
  };
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // The first "=" splits the pair: "a=b=c" gives "b=c", and a bare "a" gives an empty value.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    out[decode(pair.substr(0, eq))] = decode(value);
  }
  return out;
}

std::optional<std::string> decode_path_segment(std::string_view segment) {
  std::string out = percent_decode(segment);
  if (!valid_utf8(out)) return std::nullopt;
  return out;
}
