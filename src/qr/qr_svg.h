#pragma once
// Every QR code the program shows: a text as one QR code drawn as a single-line SVG document.
#include <optional>
#include <string>
#include <string_view>

// Level M in the smallest version that holds the text's bytes; none when it does not fit a QR code.
std::optional<std::string> make_qr_svg(std::string_view text);
