/*
 * Reads a body of back-to-back packets and offers them to the destinations of a session.
 * `parse_media_packets` gives either the whole list or a sentence, so `fan_out` starts only from a
 * complete body. Each destination keeps its own backlog count and dropping state, so a slow one
 * loses video without holding back the others.
 */
#include "stream/fan_out.h"

namespace {

uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

}  // namespace

std::variant<std::vector<MediaPacket>, std::string> parse_media_packets(std::span<const uint8_t> body) {
  std::vector<MediaPacket> packets;
  size_t at = 0;
  while (at < body.size()) {
    size_t left = body.size() - at;
    // The header is kind (1 byte), flags (1), time (4) and length (4). Testing `left < 10` first
    // keeps `left - 10` from wrapping below zero.
    if (left < 10 || le32(body, at + 6) > left - 10) return std::string("A video packet was cut short.");
    uint8_t kind = body[at];
    if (kind > 3) return std::string("Unknown video packet.");
    uint32_t length = le32(body, at + 6);
    MediaPacket p;
    p.kind = PacketKind(kind);
    p.key = p.kind == PacketKind::VideoFrame && (body[at + 1] & 1);
    if (p.kind == PacketKind::VideoFrame || p.kind == PacketKind::AudioFrame) p.ts = le32(body, at + 2);
    p.payload = std::make_shared<const std::string>(reinterpret_cast<const char*>(body.data() + at + 10), length);
    packets.push_back(std::move(p));
    at += 10 + size_t(length);
  }
  return packets;
}

void fan_out(StreamSession& session, const std::vector<MediaPacket>& packets) {
  for (const MediaPacket& p : packets) {
    if (p.kind == PacketKind::VideoConfig || p.kind == PacketKind::AudioConfig) {
      std::lock_guard lock(session.config_mutex);
      (p.kind == PacketKind::VideoConfig ? session.video_config : session.audio_config) = p.payload;
    }
    for (StreamDestination& d : session.destinations) {
      if (p.kind == PacketKind::VideoFrame) {
        bool congested = d.queued_bytes->load() > session.limit;
        // Only a key frame can end the dropping. Once a frame is dropped, later ones stay out even
        // after the backlog drains, since they build on what was lost.
        if (p.key) d.dropping = congested;
        else if (congested) d.dropping = true;
        if (d.dropping) {
          d.dropped_frames->fetch_add(1);
          continue;
        }
      }
      // Counted before it is visible to the run, so the run's subtraction never goes below zero.
      d.queued_bytes->fetch_add(p.length());
      // A refused packet gives its bytes back, or the backlog would look larger for good.
      if (!d.queue->push(p)) d.queued_bytes->fetch_sub(p.length());
    }
  }
}
