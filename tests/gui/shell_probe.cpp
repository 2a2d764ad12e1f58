// Test program: the real shell and core with a page of checks (probe_page/) and a few commands of its own
// that show what reached the core. Prints one line per check; closes its window when the page is done.
// Test code only; never shipped.
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/start_core.h"
#include "commands/dispatch.h"
#include "embedded/icons.h"
#include "embedded/probe_page.h"
#include "shell/gtk/run_shell.h"
#include "shell/gtk/ui_thread.h"

namespace {

// Two lower-case digits per byte, padded so that 10 becomes "0a"; the 32 bytes of SHA-256 give 64
// characters. `part` has room for the two digits and the terminator.
std::string sha256_hex(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  char part[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(part, sizeof part, "%02x", digest[i]);
    hex += part;
  }
  return hex;
}

// Describes the call as it arrived: the thread this function runs on, the header names without
// their values, and either the JSON itself or the size and digest of the bytes. Only x-name has
// its value returned, with null for a missing header so that it differs from an empty one.
Reply echo(const Call& call) {
  nlohmann::json out;
  out["thread"] = on_ui_thread() ? "ui" : "other";
  out["headers"] = nlohmann::json::array();
  for (const auto& [name, value] : call.headers) out["headers"].push_back(name);
  if (const auto* bytes = std::get_if<Bytes>(&call.payload)) {
    out["type"] = "bytes";
    out["size"] = bytes->size();
    out["sha256"] = sha256_hex(*bytes);
    auto name = call.headers.find("x-name");
    out["name"] = name == call.headers.end() ? nlohmann::json(nullptr) : nlohmann::json(name->second);
  } else {
    out["type"] = "json";
    out["json"] = std::get<nlohmann::json>(call.payload);
  }
  return json_reply(out);
}

// Kept in this process and not in the page, so the value survives the end of the web process and a
// later page can ask for it.
std::atomic<bool> web_process_ended{false};

// Answers the probe's own commands; false for every other name.
bool probe_command(const std::shared_ptr<Core>& core, Call& call) {
  // A raw body counts as an object without keys. The two branches make this a temporary copy of
  // the arguments, which the reference keeps alive until the function returns; the threads below
  // therefore capture copies of their own.
  const auto& args = std::holds_alternative<nlohmann::json>(call.payload) ? std::get<nlohmann::json>(call.payload)
                                                                          : nlohmann::json::object();
  if (call.name == "probe_echo") {
    // Answered from another thread, as a task of the runtime answers.
    std::thread([call] { call.respond(echo(call)); }).detach();
  } else if (call.name == "probe_echo_now") {
    // Answers before returning, so "thread" in the reply names the thread that delivered the
    // command.
    call.respond(echo(call));
  } else if (call.name == "probe_bytes") {
    Bytes bytes(args.value("size", size_t(0)));
    // A pattern the page can compute for itself: 7, 38, 69 and so on, modulo 256, so index 9 gives
    // 286 - 256 = 30. It repeats after 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + 7);
    call.respond(Reply{true, "", std::move(bytes)});
  } else if (call.name == "probe_emit") {
    std::thread([core, args, respond = call.respond] {
      std::string event = args.at("event");
      if (args.contains("count")) {
        // The bare digits are valid JSON numbers. One thread emits them in rising order, so the
        // page can check order and loss; a count of 0 emits nothing and is still answered.
        for (int i = 0; i < args["count"].get<int>(); ++i) core->app->emit(event, std::to_string(i));
      } else {
        core->app->emit(event, json_text(args.at("payload")));
      }
      // Sent after the last emit call has returned, so the answer also marks the end of the
      // series.
      respond(json_reply(nullptr));
    }).detach();
  } else if (call.name == "probe_count") {
    // The count lasts as long as the program, across page loads, and the first call answers 1. The
    // printed line lets the test count the calls from outside as well.
    static int calls = 0;
    std::printf("COUNTED\n");
    std::fflush(stdout);
    call.respond(json_reply(++calls));
  } else if (call.name == "probe_monitors") {
    nlohmann::json out = nlohmann::json::array();
    auto rect = [](const Rect& r) {
      return nlohmann::json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
    };
    for (const auto& m : core->app->monitors())
      out.push_back({{"name", m.name}, {"frame", rect(m.frame)}, {"work_area", rect(m.work_area)}});
    call.respond(json_reply(out));
  } else if (call.name == "probe_viewer_url") {
    const char* url = std::getenv("PROBE_VIEWER_URL");
    call.respond(json_reply(url ? url : ""));
  } else if (call.name == "probe_open") {
    std::thread([core, args, respond = call.respond] {
      WindowSpec wanted;
      wanted.label = args.at("label");
      wanted.url = args.at("url");
      wanted.title = args.at("title");
      // The key must be present, but null or any other value that is not a number leaves the
      // monitor as WindowSpec sets it.
      if (args.at("monitor").is_number()) wanted.monitor = args["monitor"].get<size_t>();
      auto error = core->app->open_window(wanted);
      respond(json_reply(error ? nlohmann::json(*error) : nlohmann::json(nullptr)));
    }).detach();
  } else if (call.name == "probe_close") {
    core->app->close_window(args.at("label"));
    call.respond(json_reply(nullptr));
  } else if (call.name == "probe_web_process_ended") {
    call.respond(json_reply(web_process_ended.load()));
  } else if (call.name == "probe_end_web_process") {
    // Ends the web process of every window, the sangat screen's (maybe still loading) too. No answer: the
    // page that asked is gone with its process.
    web_process_ended = true;
    // GTK may be used from its own thread only, so the walk over the windows is posted there. The
    // flag is set before that, so it is already true when a process ends.
    post_to_ui([] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w; w = w->next) {
        // Top-level windows without a single child, or whose child is not a web view, are passed
        // over.
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        if (child && WEBKIT_IS_WEB_VIEW(child)) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(child));
      }
      // Frees the list alone; the windows in it belong to GTK.
      g_list_free(windows);
    });
  } else if (call.name == "probe_report") {
    // Each result needs a boolean "ok" and the texts "name" and "detail"; the output is flushed
    // once after the whole batch.
    for (const auto& r : args.at("results"))
      std::printf("%s %s %s\n", r["ok"].get<bool>() ? "PASS" : "FAIL", r["name"].get<std::string>().c_str(),
                  r["detail"].get<std::string>().c_str());
    std::fflush(stdout);
    call.respond(json_reply(nullptr));
  } else if (call.name == "probe_done") {
    std::printf("DONE %s\n", args.value("href", "").c_str());
    std::fflush(stdout);
    call.respond(json_reply(nullptr));
    // The answer goes out before the window that asked for it is closed.
    core->app->close_window("main");
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main() {
  ShellConfig config{
      .main = {.title = kProductName, .width = 1280, .height = 820, .min_width = 800, .min_height = 520},
      .page_files = embedded_probe_page(),
      .icons = embedded_icons(),
  };
  int status = run_shell(config, [](GtkShell& app) -> CommandHandler {
    std::shared_ptr<Core> core = start_core(app.shared_from_this(), StartOptions{});
    // The call is moved only when probe_command() has returned false, so a probe command is never
    // dispatched twice and the core receives the others intact.
    return [core](Call call) { return probe_command(core, call) || dispatch_command(core, std::move(call)); };
  });
  // _Exit() neither flushes stdio nor runs static destructors, so the output is flushed here
  // first. Detached threads may still be running at this point.
  std::fflush(nullptr);
  std::_Exit(status);
}
