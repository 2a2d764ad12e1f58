/*
 * Keeps media files in one folder: it makes names for them, stores, lists, reads and sets them
 * aside. An upload passes through media_stem, which turns the sent name into a plain stem and a
 * known extension, and then save_media, which picks a free name. Listing and reading accept only
 * names that pass is_media_name, and the names made here fit that rule. No state is held between
 * calls; the folder itself is the record, so name clashes are settled by file system calls that
 * refuse to replace an entry.
 */
#include "media/media.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "base/ascii.h"
#include "base/url_text.h"
#include "base/utf8.h"

namespace fs = std::filesystem;

namespace {

// Lower case, as media_stem compares after lowering. Each extension here also needs its line in
// media_content_type, or the file gets the general binary type and is listed as an image.
constexpr std::string_view kAccepted[] = {"png", "jpg", "jpeg", "webp", "gif", "svg", "ttf", "otf", "woff", "woff2"};

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool visible_ascii_or_tab(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

std::string os_error(int err) { return std::strerror(err); }

// name -> name-n with the number before the extension, as the free names of the folder are made.
std::string numbered(std::string_view stem, std::string_view dot_ext, unsigned n) {
  return std::string(stem) + "-" + std::to_string(n) + std::string(dot_ext);
}

// write may take only part of the bytes or be interrupted by a signal, so it is repeated until all
// are written. On false, errno still holds the reason for the caller.
bool write_all(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace

// With no slash in the allowed set and no dot at the start, a name can be neither a path nor "..",
// and hidden files are shut out.
bool is_media_name(std::string_view name) {
  if (name.empty() || name.size() >= 120 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

std::string media_content_type(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string ext = ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  if (ext == "ttf") return "font/ttf";
  if (ext == "otf") return "font/otf";
  return "application/octet-stream";
}

// A missing or unprintable header becomes "file", which has no extension and so ends as none.
// "My%20Photo.JPG" gives the stem "My-Photo" and the extension "jpg".
std::optional<MediaStem> media_stem(const std::string* x_name) {
  std::string raw = x_name && visible_ascii_or_tab(*x_name) ? *x_name : "file";
  std::string name = percent_decode(raw);
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : ascii_lower(name.substr(dot + 1));
  if (std::find(std::begin(kAccepted), std::end(kAccepted), ext) == std::end(kAccepted)) return std::nullopt;
  std::string_view stem_text = std::string_view(name).substr(0, dot);

  // The first 60 characters; each becomes itself when it is an ASCII letter, digit or "_", else "-".
  std::string stem;
  size_t chars = 0;
  // Counts characters, not bytes: a multi-byte character becomes one "-". The stem thus has at
  // most 60 bytes, which leaves room for a number and the extension below the 120 bytes of
  // is_media_name.
  for (size_t i = 0; i < stem_text.size() && chars < 60; ++chars) {
    unsigned char c = stem_text[i];
    size_t len = utf8_char_length(stem_text, i);
    bool keep = len == 1 && (ascii_alnum(c) || c == '_');
    stem.push_back(keep ? char(c) : '-');
    i += len;
  }
  // Trims the dashes at both ends: "(1)" became "-1-" and ends as "1". A stem of dashes alone
  // becomes "file".
  size_t first = stem.find_first_not_of('-');
  stem = first == std::string::npos ? "" : stem.substr(first, stem.find_last_not_of('-') - first + 1);
  if (stem.empty()) stem = "file";
  return MediaStem{stem, ext};
}

std::string save_media(const fs::path& dir, const MediaStem& stem, std::span<const uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Written under a hidden name first (never listed nor served), then linked to the first free name: a link
  // never replaces an entry, so two saves at once cannot take the same name.
  std::string temp = (dir / ".saving-XXXXXX").string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error(os_error(errno));
  ::fchmod(fd, 0644);
  // The data is flushed to disk before the link gives it its final name.
  bool written = write_all(fd, bytes) && ::fsync(fd) == 0;
  // errno is kept now, because close and unlink may change it. An error from close counts only if
  // the writing went well, so the first cause is the one reported.
  int err = errno;
  if (::close(fd) != 0 && written) written = false, err = errno;
  if (!written) {
    ::unlink(temp.c_str());
    throw std::runtime_error(os_error(err));
  }
  std::string dot_ext = "." + stem.ext;
  std::string chosen = stem.stem + dot_ext;
  // Only a taken name leads to another try: photo.png, then photo-2.png, photo-3.png. Any other
  // error removes the temporary file and is thrown.
  for (unsigned n = 2; ::link(temp.c_str(), (dir / chosen).c_str()) != 0; ++n) {
    if (errno != EEXIST) {
      err = errno;
      ::unlink(temp.c_str());
      throw std::runtime_error(os_error(err));
    }
    chosen = numbered(stem.stem, dot_ext, n);
  }
  ::unlink(temp.c_str());
  return chosen;
}

void remove_media(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::create_directories(dir / "removed", ec);
  size_t dot = name.rfind('.');
  std::string_view stem = std::string_view(name).substr(0, dot);
  std::string_view dot_ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
  std::string target = name;
  for (unsigned n = 2;; ++n) {
    // RENAME_NOREPLACE makes the move fail with EEXIST instead of overwriting a file removed
    // earlier; the next number is then tried, as in save_media.
    if (::renameat2(AT_FDCWD, (dir / name).c_str(), AT_FDCWD, (dir / "removed" / target).c_str(), RENAME_NOREPLACE) ==
        0)
      return;
    if (errno != EEXIST) throw std::runtime_error(os_error(errno));
    target = numbered(stem, dot_ext, n);
  }
}

nlohmann::json list_media(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct Entry {
    std::string name;
    uint64_t size;
  };
  std::vector<Entry> entries;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e;
    // symlink_status looks at the entry itself, so links are left out, as is the folder "removed".
    // A file that vanishes during the listing is skipped too.
    if (it->symlink_status(e).type() != fs::file_type::regular || e) continue;
    std::string name = it->path().filename().string();
    if (!is_media_name(name)) continue;
    uint64_t size = it->file_size(e);
    if (e) continue;
    entries.push_back({name, size});
  }
  // A directory is read in no set order. The comparison is by bytes, so upper-case letters come
  // before lower-case ones.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : entries) {
    bool font = media_content_type(e.name).rfind("font/", 0) == 0;
    out.push_back({{"name", e.name}, {"kind", font ? "font" : "image"}, {"size", e.size}});
  }
  return out;
}

// max_bytes must be below SIZE_MAX, since one is added to it.
std::variant<std::string, MediaReadFailure> read_media_limited(const fs::path& dir, std::string_view name,
                                                               size_t max_bytes) {
  auto failure = [](std::string why) { return MediaReadFailure{std::move(why)}; };
  if (!is_media_name(name)) return failure(std::strerror(ENOENT));
  // No link is followed, and a pipe or device of that name is never waited on.
  int fd = ::open((dir / name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failure(std::strerror(errno));
  struct stat st {};
  std::variant<std::string, MediaReadFailure> out = failure("That is not a plain file.");
  if (::fstat(fd, &st) != 0) {
    out = failure(std::strerror(errno));
  } else if (S_ISREG(st.st_mode)) {
    // The size from fstat is only a first guess, as the file may change while it is read. The
    // buffer may hold one byte more than the limit, which tells a full file from one too large.
    // With a limit of 10, a file of 25 bytes fills 11 and is refused; one of 10 bytes grows the
    // buffer to 11, reads 0 and is accepted.
    std::string bytes(std::min(size_t(st.st_size), max_bytes + 1), '\0');
    size_t done = 0;
    for (;;) {
      if (done == bytes.size()) {
        if (done > max_bytes) break;
        bytes.resize(std::min(bytes.size() + 65536, max_bytes + 1));
      }
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out = failure(std::strerror(errno));
        break;
      }
      if (n == 0) {
        bytes.resize(done);
        out = std::move(bytes);
        break;
      }
      done += size_t(n);
    }
    if (done > max_bytes) out = failure("That file is too large.");
  }
  ::close(fd);
  return out;
}

std::optional<std::string> read_media_file(const fs::path& dir, std::string_view name) {
  // The largest limit whose extra byte does not wrap round to 0.
  auto read = read_media_limited(dir, name, SIZE_MAX - 1);
  if (auto* bytes = std::get_if<std::string>(&read)) return std::move(*bytes);
  return std::nullopt;
}
