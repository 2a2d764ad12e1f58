// The build identifier of the served pages, and the built-in files it is made from.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "embedded/server_files.h"
#include "site/build_id.h"
#include "site/builtin_files.h"
#include "support.h"

namespace {

// Paths are joined to SOURCE_DIR, so the result does not depend on the folder the tests run in.
std::string read_source(const std::string& relative) { return read_file(std::filesystem::path(SOURCE_DIR) / relative); }

// value() throws on a key that is not built in, so a missing page ends the test instead of being
// compared as empty text.
std::string builtin_text(std::string_view key) { return std::string(builtin_file(key).value()); }

TEST(BuildId, SipHashMatchesTheReferenceVector) {
  // SipHash-2-4 of the bytes 00..0e under the key 00..0f, from the algorithm's paper.
  std::string message;
  for (int i = 0; i < 15; ++i) message.push_back(char(i));
  // The two key words are the bytes 00..0f read little-endian, so byte 07 is the top byte of the
  // first word. The last arguments are the round counts of SipHash-2-4.
  EXPECT_EQ(siphash(message, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, 2, 4), 0xa129ca6149be45e5ull);
}

TEST(BuildId, FollowsTheFourPageTextsOnly) {
  const std::string overlay = builtin_text("/overlay.html"), viewer = builtin_text("/viewer.html"),
                    js = builtin_text("/render.js"), css = builtin_text("/render.css");
  EXPECT_EQ(pages_build_id(), pages_build_id_of(overlay, viewer, js, css));
  EXPECT_EQ(pages_build_id(), pages_build_id());

  std::string changed = css;
  // Flipping the lowest bit always gives a different byte and keeps the length, so the content
  // alone has to change the identifier.
  changed.back() ^= 1;
  EXPECT_NE(pages_build_id(), pages_build_id_of(overlay, viewer, js, changed));

  // One byte moved from the end of one text to the start of the next.
  std::string shorter = overlay, longer = viewer;
  // The four texts joined together stay the same after this move, so the identifiers differ only
  // if the place where each text ends counts too. The insert comes first because it still needs
  // the byte that pop_back removes.
  longer.insert(longer.begin(), shorter.back());
  shorter.pop_back();
  EXPECT_NE(pages_build_id(), pages_build_id_of(shorter, longer, js, css));
}

TEST(BuiltinFiles, ServeTheSourceFilesByteForByte) {
  const std::pair<const char*, const char*> files[] = {
      {"/index.html", "src/server/pages/index.html"},   {"/overlay.html", "src/server/pages/overlay.html"},
      {"/viewer.html", "src/server/pages/viewer.html"}, {"/remote.html", "src/server/pages/remote.html"},
      {"/render.js", "ui/render.js"},                   {"/render.css", "ui/render.css"},
  };
  for (auto [key, path] : files) EXPECT_EQ(builtin_file(key), read_source(path)) << key;
  // The same bytes on every call: unpacked once, not per request.
  EXPECT_EQ(builtin_file("/render.js")->data(), builtin_file("/render.js")->data());
}

TEST(BuiltinFiles, FontsAreExactlyThoseTheStyleSheetAsksFor) {
  const std::string css = read_source("ui/render.css");
  std::set<std::string> asked;
  const std::regex url(R"(url\('fonts/([^']+)'\))");
  for (auto it = std::sregex_iterator(css.begin(), css.end(), url); it != std::sregex_iterator(); ++it)
    asked.insert((*it)[1]);
  // Without this stop, a pattern that matched nothing would leave the loop below with no font to
  // check. The set counts a font named twice once.
  ASSERT_EQ(asked.size(), 13u);
  for (const auto& name : asked)
    EXPECT_EQ(builtin_file("/fonts/" + name), read_source("ui/fonts/" + name)) << name;

  std::set<std::string> served;
  // The loop above shows that every font asked for is served; this collects the served names to
  // show there is no extra one. 7 is the length of "/fonts/".
  for (const auto& row : embedded_server_files())
    if (row.key.starts_with("/fonts/")) served.insert(std::string(row.key.substr(7)));
  EXPECT_EQ(served, asked);

  // Near misses of real keys: the bare folder, another letter case, no leading slash, a missing or
  // shortened extension, and the empty key. The lookup must match the whole key exactly.
  for (const char* key : {"/fonts/", "/fonts/LICENSES", "/fonts/NOTO-SANS-GURMUKHI-GURMUKHI-400-NORMAL.WOFF2",
                          "fonts/tiro-gurmukhi-gurmukhi-400-normal.woff2", "/viewer", "/index.htm", ""})
    EXPECT_FALSE(builtin_file(key)) << key;
}

}  // namespace
