/*
 * Turns a request path into a table row by trying four keys in order: "/a/" tries /a, /a.html,
 * /a/index.html, then /index.html.
 */
#include "shell/page_file.h"

std::optional<PageFile> page_file(EmbeddedTable table, std::string_view path) {
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string base = "/";
  base += path.empty() ? "index.html" : path.substr(path.front() == '/' ? 1 : 0);
  for (std::string key : {base, base + ".html", base + "/index.html", std::string("/index.html")}) {
    if (const EmbeddedFile* row = find_embedded(table, key)) return PageFile{key, unpack_embedded(*row)};
  }
  return std::nullopt;
}
