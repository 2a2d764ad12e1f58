/*
 * Builds JSON text by appending to one string as the caller announces containers, keys and values.
 * Commas and line breaks come from before_value, which consults a stack with one entry per open
 * container and a flag set by the last key. Callers must pair each begin with its end and follow
 * each key with one value, since the nesting is not checked. Numbers are formatted separately,
 * from shortest digits to a fixed or exponent layout.
 */
#include "base/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace json_write {
namespace {

// Lays out shortest scientific digits ("d.ddde±x") by the fixed/exponent rule.
std::string layout(std::string_view sci) {
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  std::string_view ex = sci.substr(e_at + 1);
  // from_chars accepts a minus sign but not a plus, so the plus has to go first.
  if (ex.front() == '+') ex.remove_prefix(1);
  std::from_chars(ex.data(), ex.data() + ex.size(), exp);

  if (digits == "0") return out + "0.0";
  // The digits are placed around the point by exponent: 2.5e-03 gives 0.0025, 1.5e+02 gives 150.0
  // and 1.2345e+02 gives 123.45. Outside this range 1e-07 becomes 1e-7, without the padding zero.
  if (exp >= -6 && exp <= 12) {
    int point = exp + 1;  // digits before the point
    if (point <= 0) {
      out += "0.";
      out.append(size_t(-point), '0');
      out += digits;
    } else if (size_t(point) >= digits.size()) {
      out += digits;
      out.append(size_t(point) - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, size_t(point));
      out += '.';
      out += digits.substr(size_t(point));
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  out += std::to_string(exp < 0 ? -exp : exp);
  return out;
}

template <class F>
std::string shortest(F value) {
  // JSON has no form for infinity or NaN, so both become null.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // value keeps its own type, so a float gets the digits a float needs: 0.1f gives 0.1, not the
  // longer digits of its double value.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return layout(std::string_view(buf, size_t(end - buf)));
}

}  // namespace

std::string f32_text(float value) { return shortest(value); }
std::string f64_text(double value) { return shortest(value); }

void write_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and be
        // escaped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

void Out::newline() {
  if (!pretty_) return;
  text_ += '\n';
  text_.append(levels_.size() * 2, ' ');
}

void Out::before_value() {
  // A value after a key stays on the key's line; the comma and line break were already written
  // before the key.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  if (!levels_.back().empty) text_ += ',';
  levels_.back().empty = false;
  newline();
}

void Out::open(char c) {
  // Must run before the push, so that the comma and indent belong to the enclosing container.
  before_value();
  text_ += c;
  levels_.push_back({});
}

void Out::close(char c) {
  bool empty = levels_.back().empty;
  // Popped before the line break, so the closing bracket lines up with the line that opened it. An
  // empty container gets no break and stays as {} or [].
  levels_.pop_back();
  if (!empty) newline();
  text_ += c;
}

void Out::begin_object() { open('{'); }
void Out::end_object() { close('}'); }
void Out::begin_array() { open('['); }
void Out::end_array() { close(']'); }

void Out::key(std::string_view name) {
  before_value();
  write_string(text_, name);
  text_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Out::value(bool v) {
  before_value();
  text_ += v ? "true" : "false";
}

void Out::value(std::string_view v) {
  before_value();
  write_string(text_, v);
}

void Out::value(float v) {
  before_value();
  text_ += f32_text(v);
}

void Out::value(uint64_t v) {
  before_value();
  text_ += std::to_string(v);
}

}  // namespace json_write
