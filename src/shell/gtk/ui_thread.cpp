#include "shell/gtk/ui_thread.h"

#include <glib.h>

#include <deque>
#include <mutex>
#include <thread>

namespace {

std::thread::id ui_thread;
std::mutex mutex;
std::deque<std::function<void()>> queue;
bool scheduled = false;

// One idle source runs the queue, so work runs in the order it was posted; it takes one batch at a time so
// that a steady stream of posts never starves the window's own events.
gboolean drain(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex);
    batch.swap(queue);
  }
  for (auto& work : batch) work();
  std::lock_guard lock(mutex);
  if (!queue.empty()) return G_SOURCE_CONTINUE;
  scheduled = false;
  return G_SOURCE_REMOVE;
}

}  // namespace

void ui_thread_init() { ui_thread = std::this_thread::get_id(); }

bool on_ui_thread() { return std::this_thread::get_id() == ui_thread; }

void post_to_ui(std::function<void()> work) {
  std::lock_guard lock(mutex);
  queue.push_back(std::move(work));
  if (!scheduled) {
    scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
  }
}
