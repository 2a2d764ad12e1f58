#include "base/json_members.h"

#include <string>
#include <vector>

#include "base/utf8.h"

using nlohmann::json;

namespace {

constexpr size_t kNone = SIZE_MAX;

// Walks a JSON text once and checks it by the rules of nlohmann's lexer and parser (a byte-order mark only
// at the start, strict UTF-8 and paired surrogate escapes in strings, finite numbers, no trailing commas,
// nothing after the value) without building any value. It notes where the values of the chosen members of
// a top-level object lie, so that only those are parsed.
class Walker {
 public:
  Walker(std::string_view text, std::initializer_list<std::string_view> keys)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()), keys_(keys),
        found_(keys.size()) {}

  // False when the text is not exactly one valid JSON value.
  bool walk();
  bool top_is_object() const { return top_is_object_; }
  // The text of each chosen member's last value, in the order of the keys; empty when absent.
  const std::vector<std::string_view>& found() const { return found_; }

 private:
  bool value();
  bool member_key();
  bool string();
  bool escape();
  bool number();
  bool literal(std::string_view word);
  void skip_white_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool take(unsigned char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool in_top_object() const { return open_.size() == 1 && open_[0] == '{'; }

  const unsigned char* p_;
  const unsigned char* end_;
  std::initializer_list<std::string_view> keys_;
  std::vector<std::string_view> found_;
  std::string open_;  // '{' or '[' for each container the walk is inside
  bool top_is_object_ = false;
  size_t next_member_ = kNone;  // the chosen key just read, whose value comes next
  size_t member_ = kNone;       // the chosen key whose value is being walked
  const unsigned char* member_from_ = nullptr;
};

bool Walker::walk() {
  if (p_ < end_ && *p_ == 0xEF) {
    if (end_ - p_ < 3 || p_[1] != 0xBB || p_[2] != 0xBF) return false;
    p_ += 3;
  }
  skip_white_space();
  top_is_object_ = p_ < end_ && *p_ == '{';
  if (!value()) return false;
  skip_white_space();
  return p_ == end_;
}

// The top-level value with everything inside it; iterative, so nesting has no depth limit.
bool Walker::value() {
  for (;;) {
    skip_white_space();
    if (p_ == end_) return false;
    if (in_top_object()) {
      member_ = next_member_;
      member_from_ = p_;
    }
    bool opened = false;
    switch (*p_) {
      case '{':
        ++p_;
        skip_white_space();
        if (take('}')) break;
        open_ += '{';
        if (!member_key()) return false;
        opened = true;
        break;
      case '[':
        ++p_;
        skip_white_space();
        if (take(']')) break;
        open_ += '[';
        opened = true;
        break;
      case '"':
        if (!string()) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (!number()) return false;
    }
    if (opened) continue;  // its first element or member value follows
    // A value has ended: note it when it is a chosen member's, close the containers that end here, then
    // go on with the next element or member.
    for (;;) {
      if (in_top_object() && member_ != kNone) {
        found_[member_] = std::string_view(reinterpret_cast<const char*>(member_from_), size_t(p_ - member_from_));
        member_ = kNone;
      }
      if (open_.empty()) return true;
      skip_white_space();
      if (take(',')) {
        if (open_.back() == '{' && !member_key()) return false;
        break;
      }
      if (!take(open_.back() == '{' ? '}' : ']')) return false;
      open_.pop_back();
    }
  }
}

// A key and its colon; in the top-level object, which chosen key it is, if any.
bool Walker::member_key() {
  skip_white_space();
  const unsigned char* from = p_;
  if (p_ == end_ || *p_ != '"' || !string()) return false;
  if (in_top_object()) {
    std::string_view quoted(reinterpret_cast<const char*>(from), size_t(p_ - from));
    std::string_view name = quoted.substr(1, quoted.size() - 2);
    std::string unescaped;
    if (name.find('\\') != std::string_view::npos) {
      unescaped = json::parse(quoted).get<std::string>();
      name = unescaped;
    }
    next_member_ = kNone;
    size_t i = 0;
    for (std::string_view key : keys_) {
      if (key == name) next_member_ = i;
      ++i;
    }
  }
  skip_white_space();
  return take(':');
}

bool Walker::string() {
  ++p_;  // the opening quote
  while (p_ < end_) {
    unsigned char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      if (!escape()) return false;
    } else if (c < 0x20) {
      return false;
    } else if (c < 0x80) {
      ++p_;
    } else if ((c & 0xF0) == 0xE0 && end_ - p_ > 2) {
      // Three-byte characters (all of Gurmukhi) on a short path.
      unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
      if (p_[1] < low || p_[1] > high || (p_[2] & 0xC0) != 0x80) return false;
      p_ += 3;
    } else {
      Utf8Lead lead = utf8_lead(c);
      if (lead.continuation < 0 || end_ - p_ <= lead.continuation) return false;
      if (p_[1] < lead.low || p_[1] > lead.high) return false;
      for (int i = 2; i <= lead.continuation; ++i)
        if (p_[i] < 0x80 || p_[i] > 0xBF) return false;
      p_ += 1 + lead.continuation;
    }
  }
  return false;  // no closing quote
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Walker::escape() {
  auto code_unit = [this]() -> int {  // p_ at the "u"
    if (end_ - p_ < 5) return -1;
    int value = 0;
    for (int i = 1; i <= 4; ++i) {
      int d = hex_digit(p_[i]);
      if (d < 0) return -1;
      value = value * 16 + d;
    }
    p_ += 5;
    return value;
  };
  ++p_;  // the backslash
  if (p_ == end_) return false;
  switch (*p_) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      ++p_;
      return true;
    case 'u': {
      int first = code_unit();
      if (first < 0 || (first >= 0xDC00 && first <= 0xDFFF)) return false;
      if (first < 0xD800 || first > 0xDBFF) return true;
      if (!take('\\') || p_ == end_ || *p_ != 'u') return false;
      int second = code_unit();
      return second >= 0xDC00 && second <= 0xDFFF;
    }
    default:
      return false;
  }
}

bool Walker::number() {
  const unsigned char* from = p_;
  auto digits = [this] {
    const unsigned char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return size_t(p_ - start);
  };
  bool negative = take('-');
  if (take('0')) {
  } else if (p_ < end_ && *p_ >= '1' && *p_ <= '9') {
    digits();
  } else {
    return false;
  }
  bool whole = true;
  if (take('.')) {
    whole = false;
    if (digits() == 0) return false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    whole = false;
    if (!take('+')) take('-');
    if (digits() == 0) return false;
  }
  // Up to 18 digits always fit a 64-bit integer; anything else the lexer turns into a double, which must
  // be finite: let the library itself judge those rare ones.
  size_t length = size_t(p_ - from) - (negative ? 1 : 0);
  if (whole && length <= 18) return true;
  return json::accept(std::string_view(reinterpret_cast<const char*>(from), size_t(p_ - from)));
}

bool Walker::literal(std::string_view word) {
  if (size_t(end_ - p_) < word.size() || std::string_view(reinterpret_cast<const char*>(p_), word.size()) != word)
    return false;
  p_ += word.size();
  return true;
}

// A checked value as json::parse gives it. Plain texts and small integers, which is what verses hold,
// are taken directly; everything else goes through the library.
json value_of(std::string_view text) {
  if (text.front() == '"' && text.find('\\') == std::string_view::npos) return text.substr(1, text.size() - 2);
  bool negative = text.front() == '-';
  std::string_view digits = text.substr(negative ? 1 : 0);
  bool small_integer = digits.size() <= 18 && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (!small_integer) return json::parse(text);
  uint64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + uint64_t(c - '0');
  // Like the library: a value with a minus sign is signed, any other integer unsigned.
  if (negative) return -int64_t(magnitude);
  return magnitude;
}

}  // namespace

std::optional<json> read_members(std::string_view text, std::initializer_list<std::string_view> keys) {
  Walker walker(text, keys);
  if (!walker.walk()) return std::nullopt;
  if (!walker.top_is_object()) return json(nullptr);
  json members = json::object();
  size_t i = 0;
  for (std::string_view key : keys) {
    std::string_view found = walker.found()[i++];
    if (!found.empty()) members[std::string(key)] = value_of(found);
  }
  return members;
}
