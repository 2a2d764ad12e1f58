#pragma once
// Reading a downloaded pack: one gzip member decompressed as a stream (its CRC-32 and length checked at the
// end), with a ceiling on what it may unpack to, and a line reader over it.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class GzipReader {
 public:
  // `limit`: the most bytes the stream may unpack to; `what` names the pack in the over-run message.
  GzipReader(std::string_view bytes, uint64_t limit, std::string what);
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Up to `size` bytes; 0 at the end of the member. Throws PackError.
  size_t read(char* out, size_t size);

 private:
  void feed();
  z_stream z_{};
  size_t remaining_ = 0;  // input not yet handed to zlib
  bool done_ = false;
  uint64_t produced_ = 0;
  uint64_t limit_;
  std::string what_;
};

// Everything the stream unpacks to. Throws PackError.
std::string gunzip(std::string_view bytes, uint64_t limit, const std::string& what);

// Lines of UTF-8 text: a line ends at "\n" (a "\r" right before it is dropped); the last may lack it.
class LineReader {
 public:
  LineReader(GzipReader& in, size_t max_line) : in_(in), max_line_(max_line) {}
  // False at the end of the data. Throws PackError for a line over the limit or bytes that are not UTF-8.
  bool next(std::string& line);

 private:
  bool fill();
  GzipReader& in_;
  size_t max_line_;
  char buffer_[8192];
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
};

inline constexpr const char* kNotUtf8 = "stream did not contain valid UTF-8";
