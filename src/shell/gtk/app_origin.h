#pragma once
// The page's own origin: the same on every run, so the web view's storage outlives a restart.
#include <string_view>

inline constexpr const char* kAppScheme = "mirevalt";
inline constexpr std::string_view kAppOrigin = "mirevalt://app";
inline constexpr const char* kAppPageUrl = "mirevalt://app/index.html";
// Commands are POST requests to this path of the origin, with the command name after it.
inline constexpr std::string_view kIpcPath = "/__ipc/";
// Header that carries the bridge's secret, known only to the main window's top frame.
inline constexpr const char* kTokenHeader = "x-mirevalt-token";

// True for addresses of the page's own origin.
inline bool is_app_uri(std::string_view uri) {
  return uri.substr(0, kAppOrigin.size()) == kAppOrigin &&
         (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}
