#include "shell/gtk/web_views.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/gtk/app_origin.h"

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Frames may only show the page's own origin (and the empty documents of its own frames).
  bool allowed = is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
  if (allowed)
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer main_view) {
  const char* uri = webkit_web_view_get_uri(view);
  bool own_page = view == main_view && uri && is_app_uri(uri);
  bool media = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (own_page && media)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

// The web process may end under the page (a media framework fault, memory); the window gets its page back.
// Loading the address again also serves a page that had not finished loading, which a reload would not.
// It is said on standard error, so that a run's log shows why the page started again.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                   ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                          : "was ended";
  std::fprintf(stderr, "The page's web process %s; loading the page again.\n", why);
  if (const char* uri = webkit_web_view_get_uri(view)) webkit_web_view_load_uri(view, std::string(uri).c_str());
}

// Drags from other programs carry no source widget of ours: they are refused, so a dropped file never
// replaces the page. Drags inside the page still work.
gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context)) return FALSE;
  gdk_drag_status(context, GdkDragAction(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (gtk_drag_get_source_widget(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
}

WebKitWebView* make_view(WebKitWebContext* context, WebKitUserContentManager* content) {
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  return view;
}

}  // namespace

// Each picture the page makes of a line (the stream's bar: a few megabytes, drawn through more than one
// buffer) is allocated and freed in the web process. Once glibc has freed one mapped block that big it lifts
// its threshold for mapping blocks above it, so later pictures land in the heap, which gives nothing back
// while a later block above them is in use: the process grew in steps of a picture or two over a stream. A
// fixed threshold keeps big blocks mapped, so each goes back to the system when freed.
//
// The page's script collector, left to itself, collects only young objects for minutes at a time on a
// computer with memory to spare, and keeps as old whatever was alive at each collection: while live, the
// stream's packets on their way to the core. They stayed until its first full collection, some ten minutes
// in, and the web process climbed by 10 MB or more meanwhile. Every collection is a full one instead: the
// page's heap is a few megabytes, so each costs about what a young one did.
void set_web_process_memory_rules() {
  constexpr std::string_view rule = "glibc.malloc.mmap_threshold=131072";
  const char* set = std::getenv("GLIBC_TUNABLES");
  std::string tunables = set ? set : "";
  if (tunables.find("glibc.malloc.mmap_threshold=") == std::string::npos) {
    if (!tunables.empty()) tunables += ':';
    tunables += rule;
    setenv("GLIBC_TUNABLES", tunables.c_str(), 1);
  }
  setenv("JSC_useGenerationalGC", "false", 0);
}

WebKitWebContext* make_web_context(const std::filesystem::path& data_dir, const std::filesystem::path& cache_dir) {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  // The engine keeps what it learned laying out and painting (fonts, glyphs, text breaks, style values)
  // until a web process nears a third of the computer's memory, at most 1 GB: over a stream those caches
  // grew the web process by some 4 MB every half hour, for as long as it ran. Past the conservative
  // threshold the engine drops them every half minute, which costs these pages next to nothing, and a web
  // process of this program is past it whenever it shows a page. The strict threshold (compiled script
  // thrown away too) stays far off, and no process is ever ended for its size.
  constexpr unsigned kLimitMB = 512;
  constexpr double kDropCachesAboveMB = 32;
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kLimitMB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kDropCachesAboveMB / kLimitMB);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.9);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // The page's files come from memory, so a cache of what it loaded buys nothing; and the browser model keeps
  // every picture it dropped, with each line's bar picture (an SVG document with its fonts) among them.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

WebKitWebView* make_main_view(WebKitWebContext* context, const std::string& bridge_script) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string own_pages = std::string(kAppOrigin) + "/*";
  const char* const pages[] = {own_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pages, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitWebView* view = make_view(context, content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // GPU compositing doubles what the idle page costs; going live turns it on when it first opens a camera.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The page's console (its errors, and anything its security policy refused) goes to standard output.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
  return view;
}

WebKitWebView* make_plain_view(WebKitWebContext* context) {
  WebKitWebView* view = make_view(context, webkit_user_content_manager_new());
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  return view;
}
