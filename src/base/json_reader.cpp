/*
 * Parses JSON text on demand, without building a tree, and throws ReadError at the first fault. A
 * caller peeks at the kind of the next value, then reads a primitive or enters a container and
 * pulls keys or elements until the closing bracket ends the loop. The methods share one position,
 * pos_, while first_ and depth_ track the entered containers and colon_pending_ records that the
 * last key's colon is still to be taken. The scan_ methods expect peek to have put pos_ on the
 * value already. The read_into functions at the end build fields, lists and maps from these reads.
 */
#include "base/json_reader.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/json_writer.h"

namespace json_read {
namespace {

// Entering a 128th nested container fails, so at most 127 can be open at once.
constexpr int kDepthLimit = 128;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Encodes a code point in one to four bytes: the high bits of the first byte give the length and
// each later byte carries six bits. U+00E9 becomes 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// The found value as messages describe it: a string in double quotes with its escapes.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(static_cast<unsigned char>(c)));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string float_text(double v) { return "floating point `" + json_write::f64_text(v) + "`"; }

}  // namespace

// Only a view is kept, so the text must outlive the cursor.
Cursor::Cursor(std::string_view text, Mode mode) : text_(text), mode_(mode) {}

std::string Cursor::position_suffix(bool at_next) const {
  if (mode_ == Mode::Value) return "";
  size_t line = 1, column = 0;
  size_t end = at_next && pos_ < text_.size() ? pos_ + 1 : pos_;
  for (size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void Cursor::fail(const std::string& message) { throw ReadError(message + position_suffix(false)); }

void Cursor::fail_next(const std::string& message) { throw ReadError(message + position_suffix(true)); }

void Cursor::fail_length(size_t length, const std::string& expected) {
  fail("invalid length " + std::to_string(length) + ", expected " + expected);
}

void Cursor::fail_type(const std::string& expected) {
  // Describing the value consumes it, so the reported position is its end. If the value is itself
  // malformed, describe_next throws that syntax error instead.
  std::string found = describe_next();
  fail("invalid type: " + found + ", expected " + expected);
}

void Cursor::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  // The colon after a key is taken here and not in next_key, so whatever reads the member's value
  // must come through skip_ws first, as peek does. White space may stand on both sides of the
  // colon.
  if (colon_pending_) {
    colon_pending_ = false;
    if (pos_ >= text_.size()) fail_next("EOF while parsing an object");
    if (text_[pos_] != ':') fail_next("expected `:`");
    ++pos_;
    while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  }
}

char Cursor::next_char() { return pos_ < text_.size() ? text_[pos_] : '\0'; }

Next Cursor::peek() {
  skip_ws();
  if (pos_ >= text_.size()) return Next::End;
  switch (text_[pos_]) {
    case '{': return Next::Object;
    case '[': return Next::Array;
    case '"': return Next::String;
    case 't': return Next::True;
    case 'f': return Next::False;
    case 'n': return Next::Null;
    default: {
      char c = text_[pos_];
      if (c == '-' || (c >= '0' && c <= '9')) return Next::Number;
      return Next::Other;
    }
  }
}

// peek picks a literal by its first letter alone, so the whole word is checked here: "trux" is
// refused on reaching the x.
void Cursor::expect_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ >= text_.size()) fail_next("EOF while parsing a value");
    if (text_[pos_] != c) fail("expected ident");
    ++pos_;
  }
}

std::string Cursor::describe_next() {
  switch (peek()) {
    case Next::Null: expect_literal("null"); return "null";
    case Next::True: expect_literal("true"); return "boolean `true`";
    case Next::False: expect_literal("false"); return "boolean `false`";
    case Next::String: return "string " + quoted(scan_string());
    case Next::Array: skip_value(); return "sequence";
    case Next::Object: skip_value(); return "map";
    case Next::Number: {
      Number n = scan_number();
      // An integer too large for 64 bits is described as floating point, because scan_number
      // clears its integer flag.
      if (n.integer && n.fits) return "integer `" + std::string(n.negative ? "-" : "") + std::to_string(n.magnitude) + "`";
      return float_text(n.value);
    }
    case Next::End: fail_next("EOF while parsing a value");
    case Next::Other: fail_next("expected value");
  }
  fail_next("expected value");
}

// Expects pos_ on the opening quote and returns the decoded text, leaving pos_ just past the
// closing quote.
std::string Cursor::scan_string() {
  ++pos_;  // opening quote
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) fail_next("EOF while parsing a string");
    char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there and
    // be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) fail_next("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out += c;
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) fail_next("EOF while parsing a string");
    char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> uint32_t {
          // One check covers all four digits, so the loop below can index the text without testing
          // bounds.
          if (pos_ + 4 > text_.size()) fail_next("EOF while parsing a string");
          uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            char h = text_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= uint32_t(h - '0');
            else if (h >= 'a' && h <= 'f') v |= uint32_t(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= uint32_t(h - 'A' + 10);
            else fail("invalid escape");
          }
          return v;
        };
        uint32_t cp = hex4();
        if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            fail_next("unexpected end of hex escape");
          pos_ += 2;
          uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: fail("invalid escape");
    }
  }
}

// Walks the JSON grammar first and converts afterwards, since strtod alone would also take forms
// that JSON forbids, such as hexadecimal or "inf".
Cursor::Number Cursor::scan_number() {
  size_t start = pos_;
  Number n;
  if (next_char() == '-') {
    n.negative = true;
    ++pos_;
  }
  auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  if (!digit()) fail("invalid number");
  // A leading zero must stand alone before any fraction or exponent: 0 and 0.5 pass, 01 fails.
  if (text_[pos_] == '0') {
    ++pos_;
    if (digit()) fail("invalid number");
  } else {
    while (digit()) ++pos_;
  }
  n.integer = true;
  if (next_char() == '.') {
    n.integer = false;
    ++pos_;
    if (!digit()) fail("invalid number");
    while (digit()) ++pos_;
  }
  if (next_char() == 'e' || next_char() == 'E') {
    n.integer = false;
    ++pos_;
    if (next_char() == '+' || next_char() == '-') ++pos_;
    if (!digit()) fail("invalid number");
    while (digit()) ++pos_;
  }
  std::string_view digits = text_.substr(start, pos_ - start);
  if (n.integer) {
    std::string_view mag = n.negative ? digits.substr(1) : digits;
    auto [p, ec] = std::from_chars(mag.data(), mag.data() + mag.size(), n.magnitude);
    // The negative side reaches one further than the signed maximum: -9223372036854775808 has
    // magnitude INT64_MAX + 1 and fits.
    n.fits = ec == std::errc() && (!n.negative || n.magnitude <= uint64_t(INT64_MAX) + 1);
    if (!n.fits) n.integer = false;  // too large for 64 bits: read as a floating point number
  }
  // strtod needs a terminated string, which a view into the text is not. An overflow such as 1e400
  // comes back infinite and is refused below.
  std::string copy(digits);
  n.value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(n.value)) fail("number out of range");
  return n;
}

std::string Cursor::read_string() {
  if (peek() != Next::String) fail_type("a string");
  return scan_string();
}

bool Cursor::read_bool() {
  Next n = peek();
  if (n == Next::True) {
    expect_literal("true");
    return true;
  }
  if (n == Next::False) {
    expect_literal("false");
    return false;
  }
  fail_type("a boolean");
}

float Cursor::read_f32() {
  if (peek() != Next::Number) fail_type("f32");
  Number n = scan_number();
  // An integer goes straight from its 64-bit magnitude to float, so it is rounded once and not
  // first to double. A number such as 1e39 is finite as a double but not as a float, and is
  // refused below.
  float f = n.integer ? (n.negative ? -float(n.magnitude) : float(n.magnitude)) : float(n.value);
  if (!std::isfinite(f)) {
    fail("invalid value: " + float_text(n.value) + ", expected a finite f32");
  }
  return f;
}

double Cursor::read_f64() {
  if (peek() != Next::Number) fail_type("f64");
  return scan_number().value;
}

uint64_t Cursor::read_unsigned(uint64_t max, const char* type_name) {
  if (peek() != Next::Number) fail_type(type_name);
  size_t start = pos_;
  Number n = scan_number();
  if (!n.integer) {
    // Rewinds so that fail_type can scan the number again to describe it. Thus 1.5 is an invalid
    // type, while 300 read with a maximum of 255 is an invalid value.
    pos_ = start;
    fail_type(type_name);
  }
  if (n.negative || n.magnitude > max) {
    fail("invalid value: integer `" + std::string(n.negative ? "-" : "") + std::to_string(n.magnitude) +
         "`, expected " + type_name);
  }
  return n.magnitude;
}

int64_t Cursor::read_signed(const char* type_name) {
  if (peek() != Next::Number) fail_type(type_name);
  size_t start = pos_;
  Number n = scan_number();
  if (!n.integer || (!n.negative && n.magnitude > uint64_t(INT64_MAX))) {
    pos_ = start;
    fail_type(type_name);
  }
  // Negating in unsigned arithmetic covers the lowest value: 0 - 2^63 wraps to 2^63, which
  // converts to INT64_MIN, whereas negating it as int64_t would overflow.
  return n.negative ? int64_t(0 - n.magnitude) : int64_t(n.magnitude);
}

// Steps over the current byte without testing it, so peek must have answered Object first; that
// call also takes any pending colon.
void Cursor::enter_object() {
  ++pos_;
  if (++depth_ >= kDepthLimit) fail("recursion limit exceeded");
  first_.push_back(true);
}

void Cursor::enter_array() {
  ++pos_;
  if (++depth_ >= kDepthLimit) fail("recursion limit exceeded");
  first_.push_back(true);
}

// Undoes one enter. next_key, next_element and end_fixed_array call it as they consume the closing
// bracket, so their callers must not close the container themselves.
void Cursor::leave() {
  --depth_;
  first_.pop_back();
}

bool Cursor::next_key(std::string& key) {
  skip_ws();
  if (pos_ >= text_.size()) fail_next("EOF while parsing an object");
  if (text_[pos_] == '}') {
    ++pos_;
    leave();
    return false;
  }
  // From the second key on, a comma must come first, and a brace right after that comma is
  // refused. An empty object returns above, before this test.
  if (!first_.back()) {
    if (text_[pos_] != ',') fail_next("expected `,` or `}`");
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == '}') fail_next("trailing comma");
  }
  first_.back() = false;
  skip_ws();
  if (pos_ >= text_.size()) fail_next("EOF while parsing an object");
  if (text_[pos_] != '"') fail_next("key must be a string");
  key = scan_string();
  colon_pending_ = true;  // taken by the next read, so a repeated key is reported at the key
  return true;
}

// Only moves to the element and does not read it. The caller must consume it before asking again,
// or the next call finds the element where a comma is due.
bool Cursor::next_element() {
  skip_ws();
  if (pos_ >= text_.size()) fail_next("EOF while parsing a list");
  if (text_[pos_] == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (!first_.back()) {
    if (text_[pos_] != ',') fail_next("expected `,` or `]`");
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == ']') fail_next("trailing comma");
  }
  first_.back() = false;
  return true;
}

void Cursor::end_fixed_array(size_t taken, const char* expected) {
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == ']') {
    ++pos_;
    leave();
    return;
  }
  // Value mode counts the surplus to report the real length: with 2 taken from [1,2,3,4], two more
  // are skipped and the message says 4. Text mode stops at the first surplus element.
  if (mode_ == Mode::Value) {
    size_t length = taken;
    while (next_element()) {
      skip_value();
      ++length;
    }
    fail_length(length, expected);
  }
  if (pos_ < text_.size() && text_[pos_] == ',') {
    ++pos_;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == ']') fail_next("trailing comma");
  }
  fail_next("trailing characters");
}

void Cursor::skip_value() {
  // Iterative, so a deeply nested value that is skipped cannot exhaust the stack.
  std::vector<char> open;  // '{' or '['
  // Runs parallel to open. Both are local, so first_ and depth_ stay untouched and the nesting
  // limit does not apply here.
  std::vector<bool> first;
  auto value = [&]() {
    switch (peek()) {
      case Next::Object: ++pos_; open.push_back('{'); first.push_back(true); break;
      case Next::Array: ++pos_; open.push_back('['); first.push_back(true); break;
      case Next::String: scan_string(); break;
      case Next::Number: scan_number(); break;
      case Next::True: expect_literal("true"); break;
      case Next::False: expect_literal("false"); break;
      case Next::Null: expect_literal("null"); break;
      case Next::End: fail_next("EOF while parsing a value");
      case Next::Other: fail_next("expected value");
    }
  };
  // Takes the outermost value; a primitive leaves open empty and the loop never runs. Each later
  // pass either closes the innermost container or takes one member of it, which may open another.
  value();
  while (!open.empty()) {
    skip_ws();
    if (pos_ >= text_.size()) fail_next(open.back() == '{' ? "EOF while parsing an object" : "EOF while parsing a list");
    char close = open.back() == '{' ? '}' : ']';
    if (text_[pos_] == close) {
      ++pos_;
      open.pop_back();
      first.pop_back();
      continue;
    }
    if (!first.back()) {
      if (text_[pos_] != ',') fail_next(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
      ++pos_;
      skip_ws();
      if (pos_ < text_.size() && text_[pos_] == close) fail_next("trailing comma");
    }
    first.back() = false;
    if (open.back() == '{') {
      skip_ws();
      if (pos_ >= text_.size()) fail_next("EOF while parsing an object");
      if (text_[pos_] != '"') fail_next("key must be a string");
      // The key is dropped but still fully scanned, so a bad escape fails even inside a skipped
      // value.
      scan_string();
      skip_ws();
      if (pos_ >= text_.size()) fail_next("EOF while parsing an object");
      if (text_[pos_] != ':') fail_next("expected `:`");
      ++pos_;
    }
    value();
  }
}

void Cursor::finish() {
  skip_ws();
  if (pos_ < text_.size()) fail_next("trailing characters");
}

void read_into(Cursor& in, bool& out) { out = in.read_bool(); }
void read_into(Cursor& in, std::string& out) { out = in.read_string(); }
void read_into(Cursor& in, float& out) { out = in.read_f32(); }
// The maximum passed in bounds the result, so the narrowing cast loses nothing; the next two
// overloads work the same way.
void read_into(Cursor& in, uint8_t& out) { out = uint8_t(in.read_unsigned(UINT8_MAX, "u8")); }
void read_into(Cursor& in, uint16_t& out) { out = uint16_t(in.read_unsigned(UINT16_MAX, "u16")); }
void read_into(Cursor& in, uint32_t& out) { out = uint32_t(in.read_unsigned(UINT32_MAX, "u32")); }

template <class T>
static void read_list(Cursor& in, std::vector<T>& out) {
  if (in.peek() != Next::Array) in.fail_type("a sequence");
  // Filled on the side and moved at the end, so out keeps its old contents if an element fails.
  std::vector<T> items;
  in.enter_array();
  while (in.next_element()) read_into(in, items.emplace_back());
  out = std::move(items);
}

void read_into(Cursor& in, std::vector<std::string>& out) { read_list(in, out); }
void read_into(Cursor& in, std::vector<uint8_t>& out) { read_list(in, out); }

void read_into(Cursor& in, std::map<std::string, std::string>& out) {
  if (in.peek() != Next::Object) in.fail_type("a map");
  // A repeated key keeps its last value here, while read_record refuses a repeated field. As in
  // read_list, out changes only on success.
  std::map<std::string, std::string> map;
  in.enter_object();
  std::string key;
  while (in.next_key(key)) map[key] = in.read_string();
  out = std::move(map);
}

}  // namespace json_read
