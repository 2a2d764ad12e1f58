#pragma once
// What the streaming commands share with the publishing runs: the stream description, the packets, one
// live session with a queue per destination, the slot that holds the current session, and the `live` event.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json_reader.h"

struct Core;

struct Meta {
  uint32_t width = 0;
  uint32_t height = 0;
  double fps = 0;
  uint32_t videoKbps = 0;
  uint32_t audioKbps = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
};
// All seven fields, from an object by name or an array in field order ("struct Meta").
Meta read_meta(json_read::Cursor& in);

// One encoded piece from the go-live view. The payload is shared by every destination's queue.
enum class PacketKind : uint8_t { VideoConfig = 0, VideoFrame = 1, AudioConfig = 2, AudioFrame = 3 };
struct MediaPacket {
  PacketKind kind = PacketKind::VideoConfig;
  bool key = false;     // video frames only
  uint32_t ts = 0;      // frames only, milliseconds
  std::shared_ptr<const std::string> payload;
  size_t length() const { return payload->size(); }
};

// An unbounded first-in first-out queue: putting never waits. The run that reads it installs a wake-up.
class PacketQueue {
 public:
  // False when the reading run has ended: the packet is discarded.
  bool push(MediaPacket packet);
  std::optional<MediaPacket> pop();
  void close();  // the run has ended
  void set_wake(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::deque<MediaPacket> items_;
  bool closed_ = false;
  std::function<void()> wake_;
};

struct StreamDestination {
  std::string service;
  std::shared_ptr<PacketQueue> queue = std::make_shared<PacketQueue>();
  std::shared_ptr<std::atomic<uint64_t>> queued_bytes = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> dropped_frames = std::make_shared<std::atomic<uint64_t>>(0);
  std::shared_ptr<std::atomic<uint64_t>> sent_bytes = std::make_shared<std::atomic<uint64_t>>(0);
  bool dropping = false;  // read and written by live_push alone
};

struct StreamSession {
  std::vector<StreamDestination> destinations;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::atomic<bool> stop{false};
  std::mutex config_mutex;  // held only to replace a configuration or take a reference to it
  std::shared_ptr<const std::string> video_config;
  std::shared_ptr<const std::string> audio_config;
  uint64_t limit = 400'000;
};

// Three seconds of the two nominal rates, at least 400,000 bytes.
uint64_t congestion_limit(const Meta& meta);

// The current live session; empty at start. Held only briefly by the commands, never by the runs.
struct StreamSlot {
  std::mutex mutex;
  std::shared_ptr<StreamSession> session;
};
StreamSlot& stream_slot();

// Emits {message, service, state} as the event `live`.
void emit_live_event(Core& core, const std::string& service, const std::string& state, const std::string& message);
