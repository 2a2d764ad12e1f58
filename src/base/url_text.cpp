/*
 * Converts between plain text and its percent-encoded form. Both the form parser and the path
 * reader build on percent_decode, which works on bytes and may yield broken UTF-8; the form parser
 * repairs such text, while the path reader refuses it.
 */
#include "base/url_text.h"

#include "base/utf8.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_encode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are taken as unsigned, since a negative char would give a negative index into kHex.
  for (unsigned char c : text) {
    bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it is. "%41" gives 4 *
    // 16 + 1 = 65, the letter A.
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
    // Plus signs are replaced before the escapes are decoded, so an escaped plus, "%2B", stays a
    // plus.
    for (auto& c : spaced)
      if (c == '+') c = ' ';
    return repair_utf8(percent_decode(spaced));
  };
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" splits: "a=b=c" gives key a and value b=c. Without one, the whole pair is
    // the key and the value is empty.
    size_t eq = pair.find('=');
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    out[decode(pair.substr(0, eq))] = decode(value);
  }
  return out;
}

std::optional<std::string> decode_path_segment(std::string_view segment) {
  std::string out = percent_decode(segment);
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}
