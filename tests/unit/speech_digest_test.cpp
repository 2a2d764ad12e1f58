// The model files' digest check and its per-file memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>

#include "speech/model_files.h"
#include "base/sha256.h"
#include "support.h"

namespace {

// The hex digest of a text, used to make the expected values below.
std::string sha(const std::string& text) {
  Sha256 d;
  d.add(text.data(), text.size());
  return d.hex();
}

TEST(SpeechDigest, MatchesMismatchesAndRemembersOnlyAnUnchangedFile) {
  TempDir dir;
  const auto file = dir.path / "model.int8.onnx";
  write_file(file, "the published bytes");
  const std::string published = sha("the published bytes");

  // The same unchanged file is asked about with the right digest, a wrong one and the right one
  // again, so a remembered result must not answer for another expected digest.
  EXPECT_EQ(digest_fault(file, published), std::nullopt);
  EXPECT_EQ(digest_fault(file, sha("other")), file.string() + " does not match its digest");
  EXPECT_EQ(digest_fault(file, published), std::nullopt);

  // Same size, same modification time, same inode: taken as checked, without reading it again.
  struct stat before;
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // Only the case of one letter changes, so the size stays 19 bytes. Writing moves the
  // modification time, which is why the old times are put back afterwards.
  write_file(file, "the publisheD bytes");
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(digest_fault(file, published), std::nullopt);

  // Any change of the key reads it again.
  struct timespec later[2] = {before.st_atim, before.st_mtim};
  // Only the time moves here. The content has been wrong since the write above, so the fault
  // appears now because the file is read again.
  later[1].tv_sec += 1;
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_EQ(digest_fault(file, published), file.string() + " does not match its digest");

  const auto missing = dir.path / "gone";
  EXPECT_EQ(digest_fault(missing, published), missing.string() + ": No such file or directory");
}

TEST(SpeechDigest, PresenceIsByLengthAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "auto");
  write_file(dir.path / "auto" / "edge-vocab.json", "12345");
  // The digest is that of another text, yet the file counts as present because its 5 bytes are the
  // stated length.
  const ModelFile five{"edge-vocab.json", "Letter list", 5, sha("anything"), std::nullopt};
  const ModelFile six{"model.int8.onnx", "Kirtan listening model", 6, sha("x"), std::nullopt};
  EXPECT_TRUE(model_file_present(dir.path, five));
  EXPECT_FALSE(model_file_present(dir.path, six));
  EXPECT_EQ(missing_bytes(dir.path, {five, six}), 6u);
  // A file of the wrong length counts as missing in full: 5 + 6 = 11 bytes, not just the one byte
  // it lacks.
  write_file(dir.path / "auto" / "edge-vocab.json", "1234");
  EXPECT_EQ(missing_bytes(dir.path, {five, six}), 11u);
}

TEST(SpeechDigest, OnlyAWholeDigestCounts) {
  const std::string real = sha("the published bytes");
  std::string upper = real;
  // toupper is undefined for negative values, hence the cast to unsigned char.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // A digest counts when it has exactly 64 lowercase hex digits that are not all zero; the cases
  // with 63 and 65 characters test both sides of the length.
  const struct {
    std::string digest;
    bool counts;
  } cases[] = {
      {real, true},
      {"", false},
      {std::string(64, '0'), false},  // the placeholder of a build made without the real digests
      {real.substr(1), false},
      {upper, false},
      {real + "0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_digest(ModelFile{"model.int8.onnx", "Kirtan listening model", 6, c.digest, std::nullopt}), c.counts)
        << '"' << c.digest << '"';
  }
}

}  // namespace
