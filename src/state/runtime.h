#pragma once
// The async runtime: worker threads for tasks (commands, server connections, timers), a separate pool
// for blocking work, so a long blocking job never holds up a line change, and one more for jobs that wait
// on the network for minutes (a download, a BaniDB call), so they never hold up model or database work.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

struct Runtime {
  Runtime() : Runtime(std::max(2u, std::thread::hardware_concurrency() / 2)) {}
  explicit Runtime(unsigned blocking_threads) : blocking(blocking_threads) {}

  boost::asio::thread_pool workers{std::max(4u, std::thread::hardware_concurrency())};
  boost::asio::thread_pool blocking;
  // Mostly asleep: room for the one download beside several calls the operator makes meanwhile.
  boost::asio::thread_pool network{4};

  template <class F>
  void spawn(F&& f) {
    boost::asio::post(workers, std::forward<F>(f));
  }
  template <class F>
  void spawn_blocking(F&& f) {
    boost::asio::post(blocking, std::forward<F>(f));
  }
  template <class F>
  void spawn_network(F&& f) {
    boost::asio::post(network, std::forward<F>(f));
  }
  void stop();
};
