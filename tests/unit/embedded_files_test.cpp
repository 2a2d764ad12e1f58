/*
 * Compares the files built into the program with those on disk and checks how a request path is
 * turned into one of them. The tables are tested first, for completeness, exact bytes and strict
 * lookup by key. The page tests then build on that strict lookup: page_file tries several keys for
 * one path and falls back to the index page.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "embedded/test_pages.h"
#include "embedded/ui.h"
#include "shell/page_file.h"

namespace fs = std::filesystem;

namespace {

std::string read_disk(const fs::path& path) {
  // Binary mode keeps line endings as they are; a translated read could differ from the embedded
  // bytes.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every file below `dir` (but licence texts and package.json) is in the table under "/" + its relative path and unpacks to its
// exact bytes, and the table holds nothing else.
void expect_table_matches(EmbeddedTable table, const fs::path& dir) {
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    // The generic form uses forward slashes on every platform, as the table keys and the licence
    // folder test need.
    std::string path = entry.path().generic_string();
    if (!entry.is_regular_file() || path.find("/LICENSES/") != std::string::npos || entry.path().filename() == "package.json")
      continue;
    ++files;
    std::string key = "/" + fs::relative(entry.path(), dir).generic_string();
    auto bytes = embedded_file(table, key);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(*bytes, read_disk(entry.path())) << key;
  }
  // Every counted file was found above, so equal sizes mean the table has no extra entries.
  EXPECT_EQ(table.size(), files);
}

}  // namespace

TEST(EmbeddedFiles, TablesHoldEveryFileUnchanged) {
  expect_table_matches(embedded_test_pages(), fs::path(SOURCE_DIR) / "tests/unit/fixtures/pages");
  expect_table_matches(embedded_ui(), fs::path(SOURCE_DIR) / "ui");
}

TEST(EmbeddedFiles, LookupIsExact) {
  auto table = embedded_test_pages();
  EXPECT_TRUE(find_embedded(table, "/app.js"));
  // A missing slash, a shortened name, a trailing slash, other letter case and a folder must all
  // miss.
  for (const char* key : {"app.js", "/app.j", "/app.js/", "/APP.JS", "/docs", ""})
    EXPECT_FALSE(find_embedded(table, key)) << key;
}

TEST(EmbeddedFiles, ContentTypes) {
  // The extension is matched without regard to case, and a dot in a folder name does not count as
  // one.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/app.js", "text/javascript"},
      {"/render.css", "text/css"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/icons/32x32.PNG", "image/png"},
      {"/data.bin", "application/octet-stream"},
      {"/folder.d/file", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (auto [key, type] : cases) EXPECT_EQ(embedded_content_type(key), type) << key;
}

TEST(PageFile, RequestPaths) {
  // "/docs" is no key itself and has no "/docs.html", so it ends at "/docs/index.html".
  // "/app.js//" loses one slash, still matches nothing and gets the index page.
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},           {"", "/index.html"},
      {"/index.html", "/index.html"}, {"/app.js", "/app.js"},
      {"/app.js/", "/app.js"},                                         // one trailing slash is dropped
      {"/about", "/about.html"},                                       // then ".html"
      {"/docs", "/docs/index.html"},                                   // then "/index.html"
      {"/docs/", "/docs/index.html"}, {"/missing.js", "/index.html"},  // unknown paths get the page itself
      {"/app.js//", "/index.html"},                                    // only one slash is dropped
      {"/bytes.bin", "/bytes.bin"},   {"/empty.txt", "/empty.txt"},
  };
  auto table = embedded_test_pages();
  for (auto [path, key] : cases) {
    auto file = page_file(table, path);
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(file->key, key) << path;
    EXPECT_EQ(file->bytes, *embedded_file(table, key)) << path;
  }
}

// Without an index page the fallback has nothing to give, so the result is empty.
TEST(PageFile, NothingWithoutIndex) { EXPECT_FALSE(page_file(EmbeddedTable{}, "/anything")); }
