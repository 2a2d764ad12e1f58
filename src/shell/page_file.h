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

// The main window's page holds every command and shows outside text, so it may run only its own scripts and
// workers and load nothing else but its own files, inline data, blobs and the local server's media on
// loopback. Sent with every page file, by the shell and by the test harness alike.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; worker-src 'self'; style-src 'self'; "
    "img-src 'self' data: blob: http://127.0.0.1:*; font-src 'self' data: blob: http://127.0.0.1:*; "
    "connect-src 'self'; object-src 'none'; "
    "base-uri 'none'; form-action 'none'";

// The file for a request path of the page's own origin: the path without one trailing "/" ("index.html" when
// nothing is left), else that path with ".html", with "/index.html", else index.html itself.
std::optional<PageFile> page_file(EmbeddedTable table, std::string_view path);
