#pragma once
// The async runtime: worker threads for tasks (commands, server connections, timers) and a separate pool
// for blocking work, so a long blocking job never holds up a line change.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

struct Runtime {
  boost::asio::thread_pool workers{std::max(4u, std::thread::hardware_concurrency())};
  boost::asio::thread_pool blocking{std::max(2u, std::thread::hardware_concurrency() / 2)};

  template <class F>
  void spawn(F&& f) {
    boost::asio::post(workers, std::forward<F>(f));
  }
  template <class F>
  void spawn_blocking(F&& f) {
    boost::asio::post(blocking, std::forward<F>(f));
  }
  void stop();
};
