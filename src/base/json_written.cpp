/*
 * Walks a JSON text once, left to right, and takes it only when it is already spelled the way
 * json_text would spell it, so its members can be handed out as slices. The readers call one
 * another and share one position: each moves it past what it accepts, and a false from any of them
 * goes straight up and ends the scan. Only the outermost object collects members; nested values
 * are merely checked. The slices point into the caller's text, which must outlive them.
 */
#include "base/json_written.h"

#include "base/utf8.h"

namespace {

// Deeper texts are left to the library; stored verses nest three or four levels.
constexpr int kMaxDepth = 64;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool object(int depth, std::vector<WrittenMember>* members);
  bool at_end() const { return pos_ == text_.size(); }

 private:
  bool value(int depth);
  bool array(int depth);
  bool string();
  bool number();
  bool word(std::string_view w);
  bool take(char c) {
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// The first character alone picks the reader. White space has no case, so it reaches number(),
// which finds no digit and refuses the text.
bool Scanner::value(int depth) {
  if (pos_ == text_.size()) return false;
  switch (text_[pos_]) {
    case '{': return object(depth + 1, nullptr);
    case '[': return array(depth + 1);
    case '"': return string();
    case 't': return word("true");
    case 'f': return word("false");
    case 'n': return word("null");
    default: return number();
  }
}

bool Scanner::object(int depth, std::vector<WrittenMember>* members) {
  if (depth > kMaxDepth || !take('{')) return false;
  if (take('}')) return true;
  std::string_view previous;
  for (bool first = true;; first = false) {
    size_t from = pos_;
    if (!string()) return false;
    // string() stops just past the closing quote: for "ab" starting at from = 0, pos_ is 4 and the
    // key is the 2 characters from index 1.
    std::string_view key = text_.substr(from + 1, pos_ - from - 2);
    // Escaped keys sort by what they stand for, not by how they are written: not compared here.
    if (key.find('\\') != std::string_view::npos) return false;
    // Strictly ascending byte order also rules out repeats: after "b", both "a" and "b" are
    // refused. The first key is exempt because it may be empty, which is not greater than the
    // empty start value.
    if (!first && !(previous < key)) return false;
    previous = key;
    if (!take(':') || !value(depth)) return false;
    if (members) members->push_back({key, text_.substr(from, pos_ - from)});
    if (take('}')) return true;
    if (!take(',')) return false;
  }
}

bool Scanner::array(int depth) {
  if (depth > kMaxDepth || !take('[')) return false;
  if (take(']')) return true;
  for (;;) {
    if (!value(depth)) return false;
    if (take(']')) return true;
    if (!take(',')) return false;
  }
}

bool Scanner::string() {
  if (!take('"')) return false;
  while (pos_ < text_.size()) {
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      // json_text writes these escapes as they are; "\/" and "\u" forms it writes otherwise or not at all.
      if (pos_ + 1 == text_.size()) return false;
      switch (text_[pos_ + 1]) {
        case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
          // Both characters are skipped together, so an escaped quote does not end the string.
          pos_ += 2;
          continue;
        default:
          return false;
      }
    }
    if (c < 0x20) return false;
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    size_t left = text_.size() - pos_;
    auto byte = [&](int i) { return static_cast<unsigned char>(text_[pos_ + size_t(i)]); };
    if ((c & 0xF0) == 0xE0 && left > 2) {
      // Three-byte characters (all of Gurmukhi) on a short path.
      unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
      if (byte(1) < low || byte(1) > high || (byte(2) & 0xC0) != 0x80) return false;
      pos_ += 3;
      continue;
    }
    Utf8Lead lead = utf8_lead(c);
    // The lead byte counts in `left`, so a lead with 3 continuation bytes needs at least 4 bytes
    // here.
    if (lead.continuation < 0 || left <= size_t(lead.continuation)) return false;
    if (byte(1) < lead.low || byte(1) > lead.high) return false;
    for (int i = 2; i <= lead.continuation; ++i)
      if (byte(i) < 0x80 || byte(i) > 0xBF) return false;
    pos_ += 1 + size_t(lead.continuation);
  }
  return false;
}

// Integers of up to 18 digits are written back digit for digit; "-0", fractions, exponents and longer
// numbers may be written otherwise.
bool Scanner::number() {
  bool negative = take('-');
  size_t from = pos_;
  while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  size_t digits = pos_ - from;
  if (digits == 0 || digits > 18) return false;
  // A lone 0 passes; 07, -0 and -07 do not.
  if (text_[from] == '0' && (digits > 1 || negative)) return false;
  return pos_ == text_.size() || (text_[pos_] != '.' && text_[pos_] != 'e' && text_[pos_] != 'E');
}

bool Scanner::word(std::string_view w) {
  if (text_.substr(pos_, w.size()) != w) return false;
  pos_ += w.size();
  return true;
}

}  // namespace

std::optional<std::vector<WrittenMember>> written_object_members(std::string_view text) {
  Scanner scanner(text);
  std::vector<WrittenMember> members;
  // The outer object is depth 1, so 64 nested levels pass and a 65th fails. Anything after its
  // closing brace, even a line break, refuses the whole text.
  if (!scanner.object(1, &members) || !scanner.at_end()) return std::nullopt;
  return members;
}
