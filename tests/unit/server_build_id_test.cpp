// The build identifier of the served pages.
#include <gtest/gtest.h>

#include "server/build_id.h"
#include "server/builtin_files.h"
#include "support.h"

namespace {

std::string read_source(const std::string& relative) { return read_file(std::filesystem::path(SOURCE_DIR) / relative); }

TEST(BuildId, SipHashMatchesTheReferenceVector) {
  // SipHash-2-4 of the bytes 00..0e under the key 00..0f, from the algorithm's paper.
  std::string message;
  for (int i = 0; i < 15; ++i) message.push_back(char(i));
  EXPECT_EQ(siphash(message, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull, 2, 4), 0xa129ca6149be45e5ull);
}

TEST(BuildId, FollowsTheFourPageTextsOnly) {
  using namespace builtin;
  EXPECT_EQ(pages_build_id(), pages_build_id_of(overlay_page(), viewer_page(), render_js(), render_css()));
  EXPECT_EQ(pages_build_id(), pages_build_id());

  std::string css(render_css());
  css.back() ^= 1;
  EXPECT_NE(pages_build_id(), pages_build_id_of(overlay_page(), viewer_page(), render_js(), css));

  // One byte moved from the end of one text to the start of the next.
  std::string overlay(overlay_page()), viewer(viewer_page());
  viewer.insert(viewer.begin(), overlay.back());
  overlay.pop_back();
  EXPECT_NE(pages_build_id(), pages_build_id_of(overlay, viewer, render_js(), render_css()));
}

TEST(BuiltinFiles, ServeTheSourceFilesByteForByte) {
  EXPECT_EQ(builtin::render_css(), read_source("ui/render.css"));
  EXPECT_EQ(builtin::remote_page(), read_source("src/server/pages/remote.html"));
  ASSERT_EQ(builtin::fonts().size(), 13u);
  for (const auto& font : builtin::fonts()) EXPECT_EQ(font.bytes, read_source("ui/fonts/" + std::string(font.name)));
}

}  // namespace
