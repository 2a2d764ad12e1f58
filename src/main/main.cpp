// The process entry: builds the shell's context on a thread with a large stack, then runs the shell on the
// main thread until the last window closes.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/start_core.h"
#include "commands/dispatch.h"
#include "embedded/icons.h"
#include "embedded/ui.h"
#include "shell/gtk/run_shell.h"
#include "shell/window_fit.h"

namespace {

constexpr size_t kContextStack = 8 * 1024 * 1024;

struct AppContext {
  ShellConfig shell;
};

AppContext build_context() {
  return AppContext{ShellConfig{
      .main = {.title = kProductName, .width = 1280, .height = 820, .min_width = 800, .min_height = 520},
      .page_files = embedded_ui(),
      .icons = embedded_icons(),
  }};
}

struct ContextResult {
  std::optional<AppContext> context;
  std::string error;
};

AppContext context_on_own_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  ContextResult result;
  pthread_t thread;
  auto body = [](void* out) -> void* {
    auto& r = *static_cast<ContextResult*>(out);
    try {
      r.context = build_context();
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, &result) != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::exit(1);
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!result.context) {
    std::fprintf(stderr, "the application context failed during its creation: %s\n", result.error.c_str());
    std::exit(1);
  }
  return std::move(*result.context);
}

// Fits the main window to its monitor, then builds the shared state, kept in `core`; its commands go to the
// dispatcher.
CommandHandler setup_app(GtkShell& app, std::shared_ptr<Core>& core) {
  if (needs_maximise(app.monitor_work_area("main"), app.outer_size("main"))) app.maximise("main");
  core = start_core(app.shared_from_this(), StartOptions{});
  return [core](Call call) { return dispatch_command(core, std::move(call)); };
}

}  // namespace

int main() {
  AppContext context = context_on_own_thread();
  std::shared_ptr<Core> core;
  int status = run_shell(context.shell, [&core](GtkShell& app) { return setup_app(app, core); });
  // Tasks still running end with the process; what must outlive it is written first.
  if (core) finish_core(*core);
  std::fflush(nullptr);
  std::_Exit(status);
}
