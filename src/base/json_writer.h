#pragma once
// Writes records as JSON text in their declaration order: indented by two spaces (settings.json) or
// compact (command answers). Floats are 32-bit and written in their shortest round-trip digits.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace json_write {

// Shortest digits that read back as the same float; "1.0" on whole numbers, exponent form outside 1e-6..1e12.
std::string f32_text(float value);
// The same rule for a 64-bit value (used to describe numbers in messages).
std::string f64_text(double value);

class Out {
 public:
  explicit Out(bool pretty) : pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);

  void value(bool v);
  void value(std::string_view v);
  void value(const char* v) { value(std::string_view(v)); }
  void value(const std::string& v) { value(std::string_view(v)); }
  void value(float v);
  void value(uint64_t v);
  void value(uint32_t v) { value(uint64_t(v)); }
  void value(uint16_t v) { value(uint64_t(v)); }
  void value(uint8_t v) { value(uint64_t(v)); }

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  void before_value();
  void newline();
  void open(char c);
  void close(char c);

  bool pretty_;
  std::string text_;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
};

void write_string(std::string& out, std::string_view s);

}  // namespace json_write
