/*
 * Reads a stream description from JSON, passes packets from the live view to a publishing run, and
 * reports the run's state to the page. A producer calls push(), which stores the packet and then
 * wakes the reading run; the run drains with pop() until it gets nothing. After close() the queue
 * refuses packets for good.
 */
#include "stream/session.h"

#include "base/json_text.h"
#include "state/core.h"

using json_read::Cursor;
using json_read::Field;

namespace {

void read_u32(Cursor& in, uint32_t& out) { json_read::read_into(in, out); }

// The order of the rows is part of the format: read_meta() uses the row number as the position in
// the array form.
const Field<Meta> kMetaFields[] = {
    {"width", [](Cursor& in, Meta& m) { read_u32(in, m.width); }, true},
    {"height", [](Cursor& in, Meta& m) { read_u32(in, m.height); }, true},
    {"fps", [](Cursor& in, Meta& m) { m.fps = in.read_f64(); }, true},
    {"videoKbps", [](Cursor& in, Meta& m) { read_u32(in, m.videoKbps); }, true},
    {"audioKbps", [](Cursor& in, Meta& m) { read_u32(in, m.audioKbps); }, true},
    {"sampleRate", [](Cursor& in, Meta& m) { read_u32(in, m.sampleRate); }, true},
    {"channels", [](Cursor& in, Meta& m) { read_u32(in, m.channels); }, true},
};

}  // namespace

Meta read_meta(Cursor& in) {
  Meta meta;
  if (in.peek() == json_read::Next::Array) {
    constexpr const char* kExpected = "struct Meta with 7 elements";
    in.enter_array();
    // The count is tested first, so after the seventh value next_element() is not called again and
    // the end check sees the array where it stands.
    size_t taken = 0;
    while (taken < 7 && in.next_element()) kMetaFields[taken++].read(in, meta);
    if (taken < 7) in.fail_length(taken, kExpected);
    in.end_fixed_array(7, kExpected);
    return meta;
  }
  json_read::read_record(in, meta, "struct Meta", kMetaFields);
  return meta;
}

bool PacketQueue::push(MediaPacket packet) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(packet));
    // Copied under the lock but called after it is released, because a wake-up that calls pop() at
    // once would otherwise block on this same mutex.
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

std::optional<MediaPacket> PacketQueue::pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  MediaPacket p = std::move(items_.front());
  items_.pop_front();
  return p;
}

void PacketQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
  wake_ = nullptr;
}

void PacketQueue::set_wake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

uint64_t congestion_limit(const Meta& meta) {
  uint64_t kbps = uint64_t(meta.videoKbps) + meta.audioKbps;  // cannot overflow in 64 bits
  // 375 is 1000 / 8 * 3: at 4500 + 160 kbit/s the limit is 1,747,500 bytes, while sums up to 1066
  // give the floor.
  return std::max<uint64_t>(400'000, kbps * 375);
}

StreamSlot& stream_slot() {
  static StreamSlot slot;
  return slot;
}

void emit_live_event(Core& core, const std::string& service, const std::string& state, const std::string& message) {
  nlohmann::json payload = {{"service", service}, {"state", state}, {"message", message}};
  try {
    core.app->emit("live", json_text(payload));
  } catch (...) {
    // A failed emit is dropped; the run goes on.
  }
}
