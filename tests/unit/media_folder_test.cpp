// The operator's media folder: the names a picked file is stored under, what is listed and served, and
// that saving and removing never lose or overwrite a file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>

#include "media/media.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// Null stands for a request without the name header. A name that media_stem rejects becomes
// "(refused)", so that it fits in the same table as the accepted ones.
std::string stored_name(const std::string* x_name) {
  auto stem = media_stem(x_name);
  return stem ? stem->stem + "." + stem->ext : "(refused)";
}

TEST(MediaNames, PickedNamesBecomeSafeStems) {
  // Percent escapes are decoded before the extension is split off, so "x%2epng" counts as x.png.
  // "My Photo (1)" turns into "My-Photo--1-" and then loses the dash at its end. Bytes that are
  // not valid UTF-8 are dropped, and a stem with nothing left becomes "file".
  const std::pair<const char*, const char*> cases[] = {
      {"My%20Photo%20(1).JPG", "My-Photo--1.jpg"},
      {".png", "file.png"},
      {"a.b.png", "a-b.png"},
      {"%E0%A8%B8%E0%A8%BF.png", "file.png"},
      {"100%.png", "100.png"},
      {"logo.WOFF2", "logo.woff2"},
      {"x%2epng", "x.png"},
      {"a+b.svg", "a-b.svg"},
      {"%FF%FEab.gif", "ab.gif"},
      {"notes.txt", "(refused)"},
      {"png", "(refused)"},
      {"photo.p%6Eg", "photo.png"},
      {"caf\xC3\xA9.png", "(refused)"},  // a raw byte outside ASCII: the name is "file", without extension
  };
  for (const auto& [header, stored] : cases) {
    std::string value = header;
    EXPECT_EQ(stored_name(&value), stored) << header;
  }
  EXPECT_EQ(stored_name(nullptr), "(refused)");

  std::string long_stem = std::string(70, 'a') + ".png";
  // The limit of 60 applies to the stem; the extension is not counted.
  EXPECT_EQ(stored_name(&long_stem), std::string(60, 'a') + ".png");
  // Sixty characters, not bytes: each Gurmukhi letter is one "-" before the trimming.
  std::string mixed = "%E0%A8%B8" + std::string(60, 'b') + ".png";
  // One dash and 60 letters make 61 characters. The cut leaves the dash and 59 letters, and
  // trimming then removes the dash. Trimming before the cut would have kept all 60 letters.
  EXPECT_EQ(stored_name(&mixed), std::string(59, 'b') + ".png");
}

TEST(MediaNames, ValidNamesAndContentTypes) {
  for (const char* bad : {"", "../x", ".hidden", "a b.png", "a/b.png", "\xC3\xA9.png"}) EXPECT_FALSE(is_media_name(bad)) << bad;
  // 119 characters is the longest name accepted, extension included.
  EXPECT_FALSE(is_media_name(std::string(120, 'a')));
  EXPECT_TRUE(is_media_name(std::string(119, 'a')));
  EXPECT_TRUE(is_media_name("My-Photo--1.jpg"));

  // The case of the extension does not matter, an unknown one gives the general binary type, and a
  // bare "png" without a dot still counts as an image.
  const std::pair<const char*, const char*> types[] = {
      {"a.PNG", "image/png"},   {"a.jpeg", "image/jpeg"},      {"a.JPG", "image/jpeg"}, {"a.gif", "image/gif"},
      {"a.webp", "image/webp"}, {"a.svg", "image/svg+xml"},    {"a.woff2", "font/woff2"}, {"a.woff", "font/woff"},
      {"a.ttf", "font/ttf"},    {"a.otf", "font/otf"},         {"notes.txt", "application/octet-stream"},
      {"png", "image/png"},
  };
  for (const auto& [name, type] : types) EXPECT_EQ(media_content_type(name), type) << name;
}

// Each test gets its own temporary folder. The media folder inside it is not created here, so a
// test's first save also checks that save_media makes it.
class MediaFolder : public ::testing::Test {
 protected:
  fs::path dir() { return tmp.path / "media"; }
  std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir tmp;
};

TEST_F(MediaFolder, SavingTheSameNameAgainTakesTheNextNumber) {
  MediaStem stem{"My-Photo--1", "jpg"};
  EXPECT_EQ(save_media(dir(), stem, bytes_of("one")), "My-Photo--1.jpg");
  // The plain name counts as the first, so numbering starts at 2.
  EXPECT_EQ(save_media(dir(), stem, bytes_of("two")), "My-Photo--1-2.jpg");
  EXPECT_EQ(save_media(dir(), stem, bytes_of("three")), "My-Photo--1-3.jpg");
  EXPECT_EQ(read_file(dir() / "My-Photo--1.jpg"), "one");
  EXPECT_EQ(read_file(dir() / "My-Photo--1-3.jpg"), "three");
  // A dangling link still holds its name.
  fs::create_symlink("nowhere", dir() / "link.png");
  // The link's target is missing, so a check that follows links would take the name for free.
  EXPECT_EQ(save_media(dir(), {"link", "png"}, bytes_of("x")), "link-2.png");
}

TEST_F(MediaFolder, SavesAtTheSameMomentNeverShareAFile) {
  constexpr int kSaves = 16;
  // Sized in advance so that each thread writes to its own element, without a lock.
  std::vector<std::string> names(kSaves);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSaves; ++i)
    threads.emplace_back([&, i] { names[i] = save_media(dir(), {"same", "png"}, bytes_of(std::to_string(i))); });
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(names.begin(), names.end());
  EXPECT_EQ(distinct.size(), size_t(kSaves));
  // Each returned name must also hold the bytes of its own call, which distinct names alone would
  // not show.
  for (int i = 0; i < kSaves; ++i) EXPECT_EQ(read_file(dir() / names[i]), std::to_string(i));
  EXPECT_EQ(names_in(dir()).size(), size_t(kSaves));  // no temporary file left behind
}

TEST_F(MediaFolder, FailedWriteLeavesNoFile) {
  save_media(dir(), {"kept", "png"}, bytes_of("kept"));
  // The file size limit makes the write fail part way, as a full disk would.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so the process may raise it again. Writing 100000 bytes runs
  // past 4096; with SIGXFSZ ignored the write returns an error where the signal would end the
  // process.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string error;
  try {
    save_media(dir(), {"big", "png"}, std::vector<uint8_t>(100000, 7));
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  // Limit and signal handler belong to the whole process, so both are restored before the checks,
  // which may print.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(names_in(dir()), std::vector<std::string>{"kept.png"});
}

TEST_F(MediaFolder, RemovingNeverOverwritesAnEarlierRemovedFile) {
  save_media(dir(), {"logo", "png"}, bytes_of("first"));
  remove_media(dir(), "logo.png");
  // Removing frees the name, so the second file takes it without a number. The clash comes later
  // in the removed folder, where the second file becomes logo-2.png.
  EXPECT_EQ(save_media(dir(), {"logo", "png"}, bytes_of("second")), "logo.png");
  remove_media(dir(), "logo.png");
  EXPECT_FALSE(fs::exists(dir() / "logo.png"));
  EXPECT_EQ(read_file(dir() / "removed" / "logo.png"), "first");
  EXPECT_EQ(read_file(dir() / "removed" / "logo-2.png"), "second");
  try {
    remove_media(dir(), "logo.png");
    ADD_FAILURE() << "removing a missing file succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
}

TEST_F(MediaFolder, ListsAndServesPlainFilesOnly) {
  // The folder, the link and the pipe all carry image names, so only the kind of file can rule
  // them out.
  fs::create_directories(dir() / "folder.png");
  write_file(dir() / "b.png", "bb");
  write_file(dir() / "A.woff2", "font");
  write_file(dir() / "notes.txt", "n");
  write_file(dir() / "My Logo.png", "x");
  write_file(tmp.path / "secret.png", "outside");
  fs::create_symlink(tmp.path / "secret.png", dir() / "link.png");
  // Opening a pipe for reading normally blocks until a writer appears, so code that opened it like
  // a plain file would hang.
  ASSERT_EQ(mkfifo((dir() / "pipe.png").c_str(), 0600), 0);

  // Ordered by name. notes.txt is listed under kind "image" despite its extension, while "My
  // Logo.png" is left out because a space makes the name invalid.
  EXPECT_EQ(list_media(dir()).dump(),
            R"([{"kind":"font","name":"A.woff2","size":4},{"kind":"image","name":"b.png","size":2},)"
            R"({"kind":"image","name":"notes.txt","size":1}])");

  EXPECT_EQ(read_media_file(dir(), "b.png"), "bb");
  for (const char* refused : {"link.png", "folder.png", "pipe.png", "My Logo.png", "missing.png", "../secret.png"})
    EXPECT_FALSE(read_media_file(dir(), refused)) << refused;
}

TEST_F(MediaFolder, MissingFolderListsNothing) {
  // A missing folder counts as empty and is not an error.
  EXPECT_EQ(list_media(dir() / "a" / "b").dump(), "[]");
}

}  // namespace
