#pragma once
// The identifier that changes exactly when the pages that draw the line change; open pages reload on a new one.
#include <cstdint>
#include <string_view>

// SipHash with `c` compression and `d` finalisation rounds over the whole message.
uint64_t siphash(std::string_view message, uint64_t k0, uint64_t k1, int c, int d);

// SipHash-1-3 with zero keys over each text followed by the byte 0xFF.
uint64_t pages_build_id_of(std::string_view overlay, std::string_view viewer, std::string_view render_js,
                           std::string_view render_css);

// The identifier of the built-in pages, computed once per process.
uint64_t pages_build_id();
