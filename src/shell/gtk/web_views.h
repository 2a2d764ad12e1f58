#pragma once
// The web views of the program: one shared context with persistent storage, the main window's view with
// the script API, and plain views for second windows.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

// To be called while the main thread is the only one, before any web process starts: they inherit them.
void set_web_process_memory_rules();

WebKitWebContext* make_web_context(const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir);

// The main window's view: the script API in its top frame, navigation kept to the page's origin, no new
// windows, camera and microphone for its page only, no files dropped from outside.
WebKitWebView* make_main_view(WebKitWebContext* context, const std::string& bridge_script);

// A view for a second window: no script API, no permissions, no new windows.
WebKitWebView* make_plain_view(WebKitWebContext* context);
