#pragma once
// How the main window's page is answered from the built-in file table.
#include <optional>
#include <string>
#include <string_view>

#include "shell/embedded.h"

struct PageFile {
  std::string key;  // the row answered; its extension gives the content type
  std::string bytes;
};

// The file for a request path of the page's own origin: the path without one trailing "/" ("index.html" when
// nothing is left), else that path with ".html", with "/index.html", else index.html itself.
std::optional<PageFile> page_file(EmbeddedTable table, std::string_view path);
