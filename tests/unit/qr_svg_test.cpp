// The QR image text: its exact layout, the smallest version at level M, and the size limit.
#include <gtest/gtest.h>

#include "qr/qr_svg.h"

namespace {

std::string width_of(const std::string& svg) {
  size_t at = svg.find("width=\"") + 7;
  return svg.substr(at, svg.find('"', at) - at);
}

TEST(QrSvg, EmptyTextIsVersionOneWithItsExactFrame) {
  auto svg = make_qr_svg("");
  ASSERT_TRUE(svg);
  const std::string head =
      R"(<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" )"
      R"(width="261" height="261" viewBox="0 0 261 261" shape-rendering="crispEdges">)"
      R"(<rect x="0" y="0" width="261" height="261" fill="#ffffff"/><path fill="#000000" d="M36 36h9v9H36V36M45 36h9v9H45V36)";
  EXPECT_EQ(svg->substr(0, head.size()), head);
  EXPECT_TRUE(svg->ends_with("\"/></svg>"));
  EXPECT_EQ(svg->find('\n'), std::string::npos);
}

TEST(QrSvg, SmallestVersionAtLevelM) {
  // Level M byte capacities: version 1 holds 14 bytes, version 2 holds 26; version 10 is the first of 4-pixel modules.
  const std::pair<std::string, const char*> cases[] = {
      {std::string(14, 'a'), "261"},
      {std::string(15, 'a'), "264"},
      {std::string(26, 'a'), "264"},
      {std::string(27, 'a'), "259"},
      {"HTTP://127.0.0.1:4300/REMOTE", "264"},  // alphanumeric mode: 28 characters fit version 2
      {std::string(2331, 'a'), "370"},
  };
  for (const auto& [text, width] : cases) {
    auto svg = make_qr_svg(text);
    ASSERT_TRUE(svg) << text.size();
    EXPECT_EQ(width_of(*svg), width) << text.size() << " bytes";
  }
}

TEST(QrSvg, TooLongTextHasNoCode) {
  EXPECT_FALSE(make_qr_svg(std::string(2332, 'a')));
  // Letters of the alphanumeric set go denser: version 40 at level M holds 3,391 of them.
  EXPECT_TRUE(make_qr_svg(std::string(3391, 'A')));
  EXPECT_FALSE(make_qr_svg(std::string(3392, 'A')));
  // A NUL byte does not end the text early.
  EXPECT_FALSE(make_qr_svg(std::string(3000, '\0')));
}

}  // namespace
