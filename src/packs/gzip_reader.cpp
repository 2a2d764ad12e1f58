/*
 * Unpacks gzip data held in memory piece by piece and cuts it into lines. GzipReader::read drives
 * zlib and counts the output against a limit; gunzip collects its pieces into one string, while
 * LineReader buffers them and hands out one line at a time. Failures are thrown as PackError with
 * a readable text.
 */
#include "packs/gzip_reader.h"

#include <cstring>

#include "base/utf8.h"

namespace {

std::string zlib_text(const z_stream& z, int rc) {
  std::string msg = z.msg ? z.msg : "";
  if (msg == "incorrect header check" || msg == "unknown compression method" || msg == "invalid window size" ||
      msg == "unknown header flags set" || msg == "header crc mismatch")
    return "invalid gzip header";
  if (msg == "incorrect data check" || msg == "incorrect length check")
    return "corrupt gzip stream does not have a matching checksum";
  if (rc == Z_MEM_ERROR) return "out of memory while unpacking";
  return "corrupt deflate stream" + (msg.empty() ? std::string() : " (" + msg + ")");
}

// Rounds down to whole MiB: 256 << 20 gives "256 MiB".
std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

GzipReader::GzipReader(std::string_view bytes, uint64_t limit, std::string what) : limit_(limit), what_(std::move(what)) {
  // Adding 16 to the window bits makes zlib accept only the gzip format and check its trailer.
  if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) throw PackError("out of memory while unpacking");
  // The input is not copied, so the caller's bytes must outlive the reader.
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z_.avail_in = 0;
  // zlib counts input in 32 bits: larger packs are handed over in parts.
  remaining_ = bytes.size();
  feed();
}

GzipReader::~GzipReader() { inflateEnd(&z_); }

// Only refills once zlib has used up its part. next_in needs no change, as zlib has moved it to
// the start of the next part: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
void GzipReader::feed() {
  if (z_.avail_in != 0 || remaining_ == 0) return;
  const size_t part = remaining_ < (1u << 30) ? remaining_ : (1u << 30);
  z_.avail_in = uInt(part);
  remaining_ -= part;
}

size_t GzipReader::read(char* out, size_t size) {
  if (done_ || size == 0) return 0;
  z_.next_out = reinterpret_cast<Bytef*>(out);
  z_.avail_out = uInt(size);
  // Goes on until there is at least one byte, because callers take 0 as the end of the stream.
  while (z_.avail_out == size) {
    feed();
    // The checksum and length follow the data, so input that runs out before Z_STREAM_END was cut
    // short.
    if (z_.avail_in == 0) throw PackError("the gzip stream ends too early");
    int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      done_ = true;
      break;
    }
    // Z_BUF_ERROR only means no progress was possible this time, not that the data is corrupt.
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw PackError(zlib_text(z_, rc));
  }
  const size_t got = size - z_.avail_out;
  produced_ += got;
  // Exactly `limit_` bytes pass; the piece that goes over is never returned.
  if (produced_ > limit_) throw PackError(what_ + " unpacks to more than " + mib(limit_));
  return got;
}

std::string gunzip(std::string_view bytes, uint64_t limit, const std::string& what) {
  GzipReader in(bytes, limit, what);
  std::string out;
  char piece[1 << 16];
  while (size_t n = in.read(piece, sizeof piece)) out.append(piece, n);
  return out;
}

// Needs free room in the buffer: a read of size 0 answers 0, which would be taken for the end.
bool LineReader::fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buffer_, buffer_ + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  size_t n = in_.read(buffer_ + end_, sizeof buffer_ - end_);
  if (n == 0) eof_ = true;
  end_ += n;
  return n > 0;
}

// "a\r\n\nb" gives "a", an empty line and "b", then false. A last line needs no line break.
bool LineReader::next(std::string& line) {
  line.clear();
  for (;;) {
    const char* start = buffer_ + pos_;
    const void* nl = std::memchr(start, '\n', end_ - pos_);
    size_t take = nl ? size_t(static_cast<const char*>(nl) - start) : end_ - pos_;
    if (line.size() + take > max_line_) throw PackError("a line of the pack is longer than " + mib(max_line_));
    line.append(start, take);
    if (nl) {
      pos_ += take + 1;
      break;
    }
    pos_ = end_ = 0;
    if (!fill()) {
      if (line.empty()) return false;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Checked on the whole line, since a character may be split between two fills.
  if (!is_valid_utf8(line)) throw PackError(kNotUtf8);
  return true;
}
