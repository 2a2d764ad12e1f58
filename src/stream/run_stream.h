#pragma once
// One destination of a live session: connect, publish the queue, answer the server, reconnect until the
// operator stops, and report every change on the event `live`.
#include <atomic>
#include <memory>
#include <string>

#include "stream/publish.h"
#include "stream/session.h"

struct Core;

struct StreamRun {
  std::shared_ptr<Core> core;
  std::shared_ptr<StreamSession> session;
  std::string service;
  PublishTarget target;
  std::string key;  // goes to the server only; every text the run emits has it replaced by ***
  std::shared_ptr<PacketQueue> queue;
  std::shared_ptr<std::atomic<uint64_t>> queued_bytes;
  std::shared_ptr<std::atomic<uint64_t>> sent_bytes;
  Meta meta;
};

// Starts the run as a task of the runtime's workers and answers at once.
void start_stream_run(StreamRun run);

// Every occurrence of the key in `text` replaced by ***.
std::string redact_key(std::string text, const std::string& key);
