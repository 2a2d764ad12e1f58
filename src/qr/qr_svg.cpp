#include "qr/qr_svg.h"

#include <qrcodegen.hpp>

#include <vector>

using qrcodegen::QrCode;
using qrcodegen::QrSegment;

namespace {

std::vector<QrSegment> segments_of(std::string_view text) {
  std::string owned(text);
  // The library's text reader stops at a NUL byte; such a text goes whole in byte mode.
  if (owned.find('\0') == std::string::npos) return QrSegment::makeSegments(owned.c_str());
  return {QrSegment::makeBytes(std::vector<uint8_t>(owned.begin(), owned.end()))};
}

}  // namespace

std::optional<std::string> make_qr_svg(std::string_view text) {
  std::optional<QrCode> qr;
  try {
    // The level stays M: raising it would make a bigger symbol than the text needs.
    qr = QrCode::encodeSegments(segments_of(text), QrCode::Ecc::MEDIUM, QrCode::MIN_VERSION, QrCode::MAX_VERSION,
                                -1, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const int n = qr->getSize();
  const int s = std::max(1, (240 + n + 8 - 1) / (n + 8));
  const std::string w = std::to_string(s * (n + 8));
  const std::string side = std::to_string(s);
  std::string out;
  out.reserve(256 + size_t(n) * n * 12);
  out += "<?xml version=\"1.0\" standalone=\"yes\"?><svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
  out += w + "\" height=\"" + w + "\" viewBox=\"0 0 " + w + " " + w;
  out += "\" shape-rendering=\"crispEdges\"><rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + w;
  out += "\" fill=\"#ffffff\"/><path fill=\"#000000\" d=\"";
  for (int r = 0; r < n; ++r) {
    const std::string y = std::to_string((r + 4) * s);
    for (int c = 0; c < n; ++c) {
      if (!qr->getModule(c, r)) continue;
      const std::string x = std::to_string((c + 4) * s);
      out += "M" + x + " " + y + "h" + side + "v" + side + "H" + x + "V" + y;
    }
  }
  out += "\"/></svg>";
  return out;
}
