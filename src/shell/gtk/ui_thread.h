#pragma once
// The UI thread owns every GTK and WebKit object. The core calls the shell from its worker threads, so those
// calls are carried over here.
#include <functional>
#include <future>

// Marks the calling thread as the UI thread; call once, before anything is posted.
void ui_thread_init();
bool on_ui_thread();

// Runs `work` on the UI thread, after everything posted before it.
void post_to_ui(std::function<void()> work);

// Runs `work` on the UI thread and waits for its result; runs it at once when already there.
template <class F>
auto call_on_ui(F work) -> decltype(work()) {
  if (on_ui_thread()) return work();
  std::packaged_task<decltype(work())()> task(std::move(work));
  auto result = task.get_future();
  post_to_ui([&task] { task(); });
  return result.get();
}
