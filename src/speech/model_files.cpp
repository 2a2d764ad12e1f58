/*
 * Tells which model files are on the disk and whether their contents match. model_file_present
 * looks at type and size alone, which is cheap; digest_fault reads the whole file and remembers a
 * match in a table guarded by a mutex, so a later call for the unchanged file skips the hashing.
 */
#include "speech/model_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "base/sha256.h"

namespace fs = std::filesystem;

fs::path auto_dir(const fs::path& data_dir) { return data_dir / "auto"; }

bool model_file_present(const fs::path& data_dir, const ModelFile& entry) {
  struct stat st;
  if (::stat((auto_dir(data_dir) / entry.name).c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == entry.size;
}

bool has_digest(const ModelFile& entry) {
  const std::string& d = entry.sha256;
  // A digest of 64 zeros counts as none.
  return d.size() == 64 && d.find_first_not_of("0123456789abcdef") == std::string::npos &&
         d.find_first_not_of('0') != std::string::npos;
}

uint64_t missing_bytes(const fs::path& data_dir, const std::vector<ModelFile>& files) {
  uint64_t total = 0;
  for (const auto& f : files) {
    if (!model_file_present(data_dir, f)) total += f.size;
  }
  return total;
}

namespace {

// A difference in any field forces a new hash; the expected digest is included, so a match with an
// old digest does not answer for a new one.
struct FileKey {
  dev_t dev;
  ino_t ino;
  off_t size;
  int64_t mtime_ns;
  std::string sha256;
  bool operator==(const FileKey&) const = default;
};

FileKey key_of(const struct stat& st, const std::string& sha256) {
  return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, sha256};
}

std::mutex verified_mutex;
std::map<std::string, FileKey> verified;  // path -> the file last found to match

}  // namespace

std::optional<std::string> digest_fault(const fs::path& file, const std::string& sha256) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return file.string() + ": " + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  // Asks the open descriptor, not the path, so the key describes the very file that is read below.
  if (::fstat(fd, &st) != 0) return file.string() + ": " + std::strerror(errno);
  const FileKey key = key_of(st, sha256);
  {
    std::lock_guard lock(verified_mutex);
    auto it = verified.find(file.string());
    if (it != verified.end() && it->second == key) return std::nullopt;
  }
  Sha256 digest;
  std::unique_ptr<char[]> buffer(new char[1 << 20]);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), 1 << 20);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return file.string() + ": " + std::strerror(errno);
    if (n == 0) break;
    digest.add(buffer.get(), size_t(n));
  }
  // The lock is not held while hashing, so two threads may hash the same file at once and store
  // the same result.
  std::lock_guard lock(verified_mutex);
  if (digest.hex() != sha256) {
    verified.erase(file.string());
    return file.string() + " does not match its digest";
  }
  // The key dates from before the reading, so a later change of size or time no longer matches it.
  verified[file.string()] = key;
  return std::nullopt;
}
