#pragma once
// The raw body of live_push and its fan-out: the whole body is parsed before anything is queued, each
// payload is copied once and shared by every destination, and a destination whose backlog passed its
// limit drops video frames until a key frame comes while it is back under the limit.
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "stream/session.h"

// The packets of a body, or the sentence that refuses it.
std::variant<std::vector<MediaPacket>, std::string> parse_media_packets(std::span<const uint8_t> body);

// Stores the newest configurations and offers every packet to every destination's queue.
void fan_out(StreamSession& session, const std::vector<MediaPacket>& packets);
