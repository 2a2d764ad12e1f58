/*
 * Answers requests on the page's own scheme, either with a built-in file or by running a command.
 * A command request is checked first, then its body is collected in chunks, and dispatch turns it
 * into a Call for the handler. A single IpcCall travels through these steps: each asynchronous
 * read hands it to GLib as a plain pointer, and the callback takes ownership back. The handler may
 * answer later and from another thread, so the reply goes through a responder that finishes the
 * request on the UI thread.
 */
#include "shell/gtk/page_server.h"

#include <libsoup/soup.h>

#include <atomic>
#include <memory>

#include "base/ascii.h"
#include "commands/dispatch.h"
#include "shell/gtk/app_origin.h"
#include "shell/gtk/ui_thread.h"
#include "shell/page_file.h"

namespace {

// Hands a buffer to GLib without copying it (answers can be tens of megabytes).
template <class Buffer>
GBytes* take_bytes(Buffer buffer) {
  // The data pointer is taken after the move, from the heap object: a short std::string keeps its
  // characters inside itself, so a pointer taken from the parameter would dangle. GLib deletes the
  // object with the last reference to the bytes.
  auto* held = new Buffer(std::move(buffer));
  return g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<Buffer*>(p); }, held);
}

// Takes over the caller's reference to `body` and drops it at the end. The response takes over
// `headers`, which is why they are not freed here.
void finish(WebKitURISchemeRequest* request, guint status, std::string_view type, GBytes* body,
            std::string_view policy = {}) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  std::string content_type(type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // The page reads the type from the headers to tell JSON answers from raw ones.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", std::string(policy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

void finish_error(WebKitURISchemeRequest* request, guint status, std::string text) {
  finish(request, status, "text/plain", take_bytes(std::move(text)));
}

void answer(WebKitURISchemeRequest* request, Reply reply) {
  // A failed command becomes status 400 with its text as the body. Otherwise raw bytes win over
  // text, and the content type tells the page which of the two it got.
  if (!reply.ok) return finish_error(request, 400, std::move(reply.text));
  if (reply.raw) return finish(request, 200, "application/octet-stream", take_bytes(std::move(*reply.raw)));
  finish(request, 200, "application/json", take_bytes(std::move(reply.text)));
}

void serve_file(const PageServer& server, WebKitURISchemeRequest* request) {
  auto file = page_file(server.files, webkit_uri_scheme_request_get_path(request));
  if (!file) return finish_error(request, 404, "Not found");
  // Only files carry the page policy; command answers and errors go out without it.
  finish(request, 200, embedded_content_type(file->key), take_bytes(std::move(file->bytes)), kPagePolicy);
}

// One command call on its way: the request body is read in chunks without blocking the UI thread.
struct IpcCall {
  const PageServer* server = nullptr;
  WebKitURISchemeRequest* request = nullptr;  // held until answered
  GInputStream* body = nullptr;               // held while reading; null without a body
  std::string name;
  Headers headers;
  // Set from the content type; decides whether `data` is parsed or passed on as bytes.
  bool json = false;
  Bytes data;

  ~IpcCall() {
    if (body) g_object_unref(body);
    if (request) g_object_unref(request);
  }
};

// The call's responder: answers once, on the UI thread, whichever thread the command answers from. The
// request is let go on the UI thread too, also when no answer comes.
std::function<void(Reply)> responder(WebKitURISchemeRequest* request) {
  std::shared_ptr<WebKitURISchemeRequest> held(
      WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
      [](WebKitURISchemeRequest* r) { post_to_ui([r] { g_object_unref(r); }); });
  // Shared by every copy of the responder, so the exchange lets just the first answer through,
  // even when two threads answer together.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [held, answered](Reply reply) {
    if (answered->exchange(true)) return;
    auto finish_now = [held, reply = std::move(reply)]() mutable { answer(held.get(), std::move(reply)); };
    if (on_ui_thread())
      finish_now();
    else
      post_to_ui(std::move(finish_now));
  };
}

// Builds the payload in one of three ways: a body not marked as JSON is passed on as bytes, an
// empty JSON body becomes an empty object, and other JSON is parsed. A parse error is answered
// with 400 before the handler sees the call.
void dispatch(std::unique_ptr<IpcCall> ipc) {
  Call call;
  call.name = ipc->name;
  call.headers = std::move(ipc->headers);
  if (!ipc->json) {
    call.payload = std::move(ipc->data);
  } else if (ipc->data.empty()) {
    call.payload = nlohmann::json::object();
  } else {
    try {
      call.payload = nlohmann::json::parse(ipc->data.begin(), ipc->data.end());
    } catch (const nlohmann::json::exception& e) {
      return finish_error(ipc->request, 400, e.what());
    }
  }
  // The responder takes its own reference to the request, because `ipc` is freed on return while
  // the command may still be running.
  call.respond = responder(ipc->request);
  // A handler that answers false must leave the responder unused: this error finishes the request
  // directly, without the once-only flag. The name was copied into the call, not moved, because it
  // is needed here.
  if (!ipc->server->handle_command(std::move(call))) finish_error(ipc->request, 400, command_not_found(ipc->name));
}

void read_body(std::unique_ptr<IpcCall> ipc);

void on_body_chunk(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back what read_body released, so each way out of this function frees the call or passes
  // it on.
  std::unique_ptr<IpcCall> ipc(static_cast<IpcCall*>(data));
  GError* error = nullptr;
  GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (!chunk) {
    finish_error(ipc->request, 400, error ? error->message : "The request could not be read.");
    g_clear_error(&error);
    return;
  }
  gsize size = 0;
  auto* bytes = static_cast<const uint8_t*>(g_bytes_get_data(chunk, &size));
  ipc->data.insert(ipc->data.end(), bytes, bytes + size);
  g_bytes_unref(chunk);
  // An empty chunk marks the end of the stream. A body of 300 bytes therefore takes at least two
  // reads: one with data, and a last one of size 0 that leads to dispatch.
  if (size > 0) return read_body(std::move(ipc));
  dispatch(std::move(ipc));
}

void read_body(std::unique_ptr<IpcCall> ipc) {
  // Fetched before the call below, since arguments may be evaluated in any order and `ipc` is null
  // once released. One read brings at most 1 MiB.
  GInputStream* body = ipc->body;
  g_input_stream_read_bytes_async(body, 1 << 20, G_PRIORITY_DEFAULT, nullptr, on_body_chunk, ipc.release());
}

void serve_command(const PageServer& server, WebKitURISchemeRequest* request, std::string_view path) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = headers ? soup_message_headers_get_one(headers, kTokenHeader) : nullptr;
  // Only the main window's top frame knows the secret; frames of other origins and other windows reach
  // this scheme too.
  if (webkit_uri_scheme_request_get_web_view(request) != server.main_view || !token || server.token != token)
    return finish_error(request, 403, "Commands are not available to this page.");

  auto ipc = std::make_unique<IpcCall>();
  ipc->server = &server;
  ipc->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  // The rest of the path is the command name, percent-decoded: "a%20b" gives "a b". A malformed
  // escape yields null, which becomes an empty name.
  char* name = g_uri_unescape_string(std::string(path.substr(kIpcPath.size())).c_str(), nullptr);
  ipc->name = name ? name : "";
  g_free(name);
  SoupMessageHeadersIter iter;
  // `headers` cannot be null here: without headers there is no token, and the request was refused
  // above.
  soup_message_headers_iter_init(&iter, headers);
  const char *key, *value;
  while (soup_message_headers_iter_next(&iter, &key, &value)) {
    std::string name = ascii_lower(key);
    // Names are stored in lower case, a repeated header keeps its last value, and the secret is
    // not passed on to commands. The comparison relies on kTokenHeader being lower case.
    if (name != kTokenHeader) ipc->headers[name] = value;
  }
  // Parameters are left out of the returned type, so "application/json; charset=utf-8" counts as
  // JSON too.
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  ipc->json = type && std::string_view(type) == "application/json";
  ipc->body = webkit_uri_scheme_request_get_http_body(request);
  if (ipc->body) return read_body(std::move(ipc));
  dispatch(std::move(ipc));
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto& server = *static_cast<const PageServer*>(data);
  std::string_view path = webkit_uri_scheme_request_get_path(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Both conditions must hold; a POST to another path is looked up as a file.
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
