/*
 * Loads the settings with the defaults as the fallback for a file that does not open or parse, and
 * saves them by filling a temporary file that then takes the place of the real one. A failed save
 * comes back as the system's error text, and none means success.
 */
#include "state/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/utf8.h"

namespace fs = std::filesystem;

Settings load_settings(const fs::path& data_dir) {
  fs::path file = data_dir / "settings.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) return Settings{};
  std::stringstream buf;
  buf << in.rdbuf();
  std::string text = buf.str();
  if (in.bad() == false && is_valid_utf8(text)) {
    try {
      return read_settings(text);
    } catch (const json_read::ReadError&) {
    }
  }
  std::error_code ec;
  // The error_code form does not throw, so a failed rename still ends with the defaults. An
  // earlier settings.json.bad is replaced.
  fs::rename(file, data_dir / "settings.json.bad", ec);
  return Settings{};
}

std::optional<std::string> write_settings(const Settings& settings, const fs::path& data_dir) {
  std::string text = settings_text(settings, true);
  fs::path tmp = data_dir / "settings.json.tmp";
  // The mode given here counts only when the file is created; a leftover one keeps its old mode
  // until fchmod.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  ::fchmod(fd, 0600);  // it holds the phone-remote PIN
  size_t done = 0;
  while (done < text.size()) {
    // May take fewer bytes than asked, so the loop goes on from what was written.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Copied before close, which can change errno.
      std::string why = std::strerror(errno);
      ::close(fd);
      return why;
    }
    done += size_t(n);
  }
  // On disk before the rename, so a crash never leaves an empty settings.json behind.
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::string(std::strerror(errno));
  if (::rename(tmp.c_str(), (data_dir / "settings.json").c_str()) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}
