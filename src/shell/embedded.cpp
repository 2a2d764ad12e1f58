/*
 * Looks up files packed into the executable, unpacks them on request and names their content type.
 * embedded_file joins the two steps: find_embedded returns a row of the table or null, and
 * unpack_embedded turns that row into a new string.
 */
#include "shell/embedded.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "base/ascii.h"

const EmbeddedFile* find_embedded(EmbeddedTable table, std::string_view key) {
  // The binary search relies on rows sorted by key in plain byte order; in an unsorted table a key
  // that is present can be missed. It stops at the first key not less than the one asked for,
  // hence the equality test after it.
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const EmbeddedFile& row, std::string_view k) { return row.key < k; });
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

std::string unpack_embedded(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  // Goes in as the room available and comes back as the number of bytes written.
  size_t size = out.size();
  auto result = BrotliDecoderDecompress(file.packed_size, file.packed, &size, reinterpret_cast<uint8_t*>(out.data()));
  // The table is made by our own build step, so a bad row is a broken build, not a run-time condition.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size)
    throw std::logic_error("embedded file " + std::string(file.key) + " does not unpack");
  return out;
}

std::optional<std::string> embedded_file(EmbeddedTable table, std::string_view key) {
  const EmbeddedFile* row = find_embedded(table, key);
  if (!row) return std::nullopt;
  return unpack_embedded(*row);
}

std::string_view embedded_content_type(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".woff2", "font/woff2"},
      {".woff", "font/woff"},        {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".png", "image/png"},         {".svg", "image/svg+xml"},     {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // The dot must follow the last slash, so "/v1.2/readme" has no extension, while "/a/LOGO.PNG" is
  // found as ".png".
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = ascii_lower(key.substr(dot));
    for (const auto& [e, type] : kTypes)
      if (e == ext) return type;
  }
  return "application/octet-stream";
}
