#include "shell/gtk/page_server.h"

#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "main/dispatch.h"
#include "shell/gtk/app_origin.h"
#include "shell/gtk/ui_thread.h"
#include "shell/page_file.h"

namespace {

void finish(WebKitURISchemeRequest* request, guint status, std::string_view type, std::string body) {
  auto* held = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(held->data(), held->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The page reads the type from the headers to tell JSON answers from raw ones.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void finish_error(WebKitURISchemeRequest* request, guint status, std::string text) {
  finish(request, status, "text/plain", std::move(text));
}

void serve_file(const PageServer& server, WebKitURISchemeRequest* request) {
  auto file = page_file(server.files, webkit_uri_scheme_request_get_path(request));
  if (!file) return finish_error(request, 404, "Not found");
  finish(request, 200, embedded_content_type(file->key), std::move(file->bytes));
}

// One command call on its way: the request body is read in chunks without blocking the UI thread.
struct IpcCall {
  const PageServer* server;
  WebKitURISchemeRequest* request;  // held
  GInputStream* body;               // held; null without a body
  std::string name;
  Headers headers;
  bool json = false;
  std::string data;
};

void answer(WebKitURISchemeRequest* request, const Reply& reply) {
  if (!reply.ok) return finish_error(request, 400, reply.text);
  if (reply.raw) return finish(request, 200, "application/octet-stream", std::string(reply.raw->begin(), reply.raw->end()));
  finish(request, 200, "application/json", reply.text);
}

void dispatch(std::unique_ptr<IpcCall> ipc) {
  Call call;
  call.name = ipc->name;
  call.headers = std::move(ipc->headers);
  if (ipc->json) {
    try {
      call.payload = ipc->data.empty() ? nlohmann::json::object() : nlohmann::json::parse(ipc->data);
    } catch (const nlohmann::json::exception& e) {
      finish_error(ipc->request, 400, e.what());
      g_object_unref(ipc->request);
      return;
    }
  } else {
    call.payload = Bytes(ipc->data.begin(), ipc->data.end());
  }
  WebKitURISchemeRequest* request = ipc->request;  // the responder owns the reference from here on
  auto answered = std::make_shared<std::atomic<bool>>(false);
  call.respond = [request, answered](Reply reply) {
    if (answered->exchange(true)) return;
    auto finish_now = [request, reply = std::move(reply)] {
      answer(request, reply);
      g_object_unref(request);
    };
    if (on_ui_thread()) finish_now();
    else post_to_ui(std::move(finish_now));
  };
  std::string name = call.name;
  if (!ipc->server->handle_command(std::move(call))) {
    answered->store(true);
    finish_error(request, 400, command_not_found(name));
    g_object_unref(request);
  }
}

void read_body(IpcCall* ipc);

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<IpcCall> ipc(static_cast<IpcCall*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    finish_error(ipc->request, 400, error ? error->message : "The request could not be read.");
    g_clear_error(&error);
    g_object_unref(ipc->body);
    g_object_unref(ipc->request);
    return;
  }
  gsize size = 0;
  auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
  ipc->data.append(bytes, size);
  g_bytes_unref(chunk);
  if (size > 0) return read_body(ipc.release());
  g_clear_object(&ipc->body);
  dispatch(std::move(ipc));
}

void read_body(IpcCall* ipc) {
  g_input_stream_read_bytes_async(ipc->body, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, ipc);
}

void serve_command(const PageServer& server, WebKitURISchemeRequest* request, std::string_view path) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = headers ? soup_message_headers_get_one(headers, kTokenHeader) : nullptr;
  // Only the main window's top frame knows the secret; frames of other origins reach this scheme too.
  if (webkit_uri_scheme_request_get_web_view(request) != server.main_view || !token || server.token != token)
    return finish_error(request, 403, "Commands are not available to this page.");

  auto ipc = std::make_unique<IpcCall>();
  ipc->server = &server;
  ipc->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  char* name = g_uri_unescape_string(std::string(path.substr(kIpcPath.size())).c_str(), nullptr);
  ipc->name = name ? name : "";
  g_free(name);
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char *key, *value;
  while (soup_message_headers_iter_next(&iter, &key, &value)) {
    std::string lower = key;
    for (auto& c : lower) c = char(g_ascii_tolower(c));
    if (lower != kTokenHeader) ipc->headers[lower] = value;
  }
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  ipc->json = type && std::string_view(type) == "application/json";
  ipc->body = webkit_uri_scheme_request_get_http_body(request);
  if (ipc->body) return read_body(ipc.release());
  dispatch(std::move(ipc));
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& server = *static_cast<const PageServer*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method && std::string_view(method) == "POST" && path.substr(0, kIpcPath.size()) == kIpcPath)
    return serve_command(server, request, path);
  serve_file(server, request);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, PageServer* server) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_request, server, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}
