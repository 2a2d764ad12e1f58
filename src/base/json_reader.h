#pragma once
// A strict, streaming JSON reader for the program's records.
//
// It reads RFC 8259 text one value at a time, so a record can refuse a repeated field, skip keys it does not
// know, and report the first fault in the order the text gives it. Messages follow one fixed set of forms
// ("invalid type: integer `5`, expected a string at line 1 column 9"). The same reader serves values that
// were already parsed (command arguments): they are written out compactly and read in value mode, where
// messages carry no position and an array that is too long reports its length.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace json_read {

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Mode { Text, Value };

enum class Next { Object, Array, String, Number, True, False, Null, End, Other };

class Cursor {
 public:
  Cursor(std::string_view text, Mode mode);

  Mode mode() const { return mode_; }

  // Kind of the next value (white space skipped).
  Next peek();

  // Primitive reads; each refuses every other form with the matching message.
  std::string read_string();
  bool read_bool();
  float read_f32();
  uint64_t read_unsigned(uint64_t max, const char* type_name);
  int64_t read_signed(const char* type_name);
  double read_f64();

  // Objects: enter, then take keys until next_key answers false (the closing brace is consumed).
  void enter_object();
  bool next_key(std::string& key);
  // Arrays: enter, then take elements while next_element answers true (the closing bracket is consumed).
  void enter_array();
  bool next_element();
  // Called after a fixed number of elements: the array must end here. `expected` names what was wanted
  // for the value-mode length message.
  void end_fixed_array(size_t taken, const char* expected);

  // Skips one well-formed value of any depth without counting nesting.
  void skip_value();
  // Only white space may follow the top-level value.
  void finish();

  // Fails with "invalid type: <what is next>, expected <expected>".
  [[noreturn]] void fail_type(const std::string& expected);
  // Messages end with the position of the last byte read (fail) or of the next byte (fail_next).
  [[noreturn]] void fail(const std::string& message);
  [[noreturn]] void fail_next(const std::string& message);
  [[noreturn]] void fail_length(size_t length, const std::string& expected);

 private:
  struct Number {
    bool integer = false;
    bool negative = false;
    uint64_t magnitude = 0;  // valid when integer and it fit
    bool fits = false;
    double value = 0;
  };
  void skip_ws();
  char next_char();
  std::string scan_string();
  Number scan_number();
  std::string describe_next();  // consumes the value it describes
  void expect_literal(std::string_view word);
  void leave();
  std::string position_suffix(bool at_next) const;

  std::string_view text_;
  size_t pos_ = 0;
  Mode mode_;
  int depth_ = 0;
  bool colon_pending_ = false;
  std::vector<bool> first_;  // per open container: no element taken yet
};

// Reads `text` with `read` and requires the end of the text after it.
template <class T, class F>
T read_text(std::string_view text, F read) {
  Cursor in(text, Mode::Text);
  T value = read(in);
  in.finish();
  return value;
}

// Reads an already-parsed value with `read`.
template <class T, class F>
T read_value(const nlohmann::json& value, F read) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  Cursor in(text, Mode::Value);
  T out = read(in);
  in.finish();
  return out;
}

// Value kinds shared by the records.
void read_into(Cursor& in, bool& out);
void read_into(Cursor& in, std::string& out);
void read_into(Cursor& in, float& out);
void read_into(Cursor& in, uint8_t& out);
void read_into(Cursor& in, uint16_t& out);
void read_into(Cursor& in, uint32_t& out);
void read_into(Cursor& in, std::vector<std::string>& out);
void read_into(Cursor& in, std::vector<uint8_t>& out);
void read_into(Cursor& in, std::map<std::string, std::string>& out);

// One field of a record: its key, how its value is read into the record, and whether it must be given.
template <class R>
struct Field {
  const char* name;
  void (*read)(Cursor&, R&);
  bool required = false;
};

// Reads a record from an object by key or from an array by position. `record` starts as the record's
// defaults, so every field that is not given keeps its default value; a required field that is not given
// fails with "missing field `name`".
template <class R, size_t N>
void read_record(Cursor& in, R& record, const char* struct_name, const Field<R> (&fields)[N]) {
  bool seen[N] = {};
  Next next = in.peek();
  if (next == Next::Object) {
    in.enter_object();
    std::string key;
    while (in.next_key(key)) {
      size_t i = 0;
      while (i < N && key != fields[i].name) ++i;
      if (i == N) {
        in.skip_value();
        continue;
      }
      if (seen[i]) in.fail("duplicate field `" + key + "`");
      seen[i] = true;
      fields[i].read(in, record);
    }
  } else if (next == Next::Array) {
    in.enter_array();
    size_t taken = 0;
    while (taken < N && in.next_element()) {
      seen[taken] = true;
      fields[taken++].read(in, record);
    }
    if (taken == N) in.end_fixed_array(N, "fewer elements in array");
  } else {
    in.fail_type(struct_name);
  }
  for (size_t i = 0; i < N; ++i)
    if (fields[i].required && !seen[i]) in.fail(std::string("missing field `") + fields[i].name + "`");
}

}  // namespace json_read
