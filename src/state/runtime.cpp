#include "state/runtime.h"

namespace {

// The pool's own shutdown, which its destructor would run: it destroys the handlers still waiting (a timer's
// wait, an accept, a read). It is protected; a pointer to it can be formed through a derived class.
struct PendingHandlers : boost::asio::thread_pool {
  static void destroy_all(boost::asio::thread_pool& pool) { (pool.*&PendingHandlers::shutdown)(); }
};

}  // namespace

void Runtime::stop() {
  workers.stop();
  blocking.stop();
  network.stop();
  workers.join();
  blocking.join();
  network.join();
  // Waiting handlers hold Core (the timed messages' timer, the listener's accept, open connections), and Core
  // holds this runtime: left in place, none of them, and nothing of the core, would ever be freed.
  PendingHandlers::destroy_all(workers);
  PendingHandlers::destroy_all(blocking);
  PendingHandlers::destroy_all(network);
}
