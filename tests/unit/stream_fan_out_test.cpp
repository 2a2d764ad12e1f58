// The live_push body and its fan-out: the whole body parsed before anything is queued, one copy of each
// payload shared by every destination, and the congestion rule per destination.
#include <gtest/gtest.h>

#include "stream/fan_out.h"

namespace {

// Builds one packet as it stands in the body: kind, flags, then the timestamp and payload length
// as four bytes each, lowest byte first, so the header takes 10 bytes. Timestamp 40 with "frame"
// gives 28 00 00 00 05 00 00 00 before the text. A length of 0 or more replaces the true size,
// which lets a test declare more bytes than follow.
std::vector<uint8_t> packet(uint8_t kind, uint8_t flags, uint32_t ts, const std::string& payload, int64_t length = -1) {
  uint32_t n = length < 0 ? uint32_t(payload.size()) : uint32_t(length);
  std::vector<uint8_t> out{kind, flags};
  for (uint32_t v : {ts, n})
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The parser answers either packets or a refusal text. An accepted body becomes "(parsed)", so a
// comparison with an expected refusal fails readably.
std::string refusal(const std::vector<uint8_t>& body) {
  auto parsed = parse_media_packets(body);
  auto* text = std::get_if<std::string>(&parsed);
  return text ? *text : "(parsed)";
}

// For bodies that must parse: on a refusal std::get throws, which fails the test.
std::vector<MediaPacket> parsed(const std::vector<uint8_t>& body) {
  return std::get<std::vector<MediaPacket>>(parse_media_packets(body));
}

std::shared_ptr<StreamSession> session_with(size_t destinations, uint64_t limit) {
  auto s = std::make_shared<StreamSession>();
  s->limit = limit;
  for (size_t i = 0; i < destinations; ++i) s->destinations.push_back(StreamDestination{.service = "youtube"});
  return s;
}

// Empties the queue while counting, so each call tells what was queued since the previous one.
size_t queued(StreamDestination& d) {
  size_t n = 0;
  while (d.queue->pop()) ++n;
  return n;
}

TEST(LivePushBody, ParsesOrRefusesWhole) {
  EXPECT_TRUE(parsed({}).empty());
  // Kinds 0 and 2 carry the video and audio configuration, 1 a video frame, 3 audio.
  auto packets = parsed(join({packet(0, 1, 99, "cfg"), packet(1, 0xFF, 40, "frame"), packet(1, 0xFE, 80, ""),
                              packet(2, 0, 7, "a"), packet(3, 1, 23, "aac")}));
  ASSERT_EQ(packets.size(), 5u);
  EXPECT_EQ(packets[0].ts, 0u) << "ts is read for frames only";
  EXPECT_FALSE(packets[0].key) << "flags are read for video frames only";
  EXPECT_TRUE(packets[1].key);
  EXPECT_EQ(packets[1].ts, 40u);
  // Only the lowest flag bit marks a key frame: 0xFF has it, 0xFE does not.
  EXPECT_FALSE(packets[2].key);
  EXPECT_EQ(packets[2].length(), 0u);
  EXPECT_EQ(packets[4].ts, 23u);
  EXPECT_FALSE(packets[4].key);

  // Nine trailing bytes are one short of a header, so two good packets before them are refused as
  // well. Kind 7 with a length of 4 over three bytes shows that the length is checked before the
  // kind. With 0xFFFFFFFF, an end computed in 32 bits would wrap from 10 to 9 and seem to fit.
  const std::pair<std::vector<uint8_t>, const char*> refused[] = {
      {join({packet(0, 0, 0, "a"), packet(3, 0, 0, "b"), std::vector<uint8_t>(9, 0)}), "A video packet was cut short."},
      {packet(7, 0, 0, "xyz"), "Unknown video packet."},
      {packet(7, 0, 0, "xyz", 4), "A video packet was cut short."},
      {packet(1, 0, 0, "abc", 0xFFFFFFFF), "A video packet was cut short."},
  };
  for (const auto& [body, text] : refused) EXPECT_EQ(refusal(body), text);
}

TEST(LivePushFanOut, OneCopySharedByEveryQueue) {
  auto s = session_with(2, 400'000);
  fan_out(*s, parsed(packet(1, 1, 0, std::string(1000, 'k'))));
  auto a = s->destinations[0].queue->pop();
  auto b = s->destinations[1].queue->pop();
  ASSERT_TRUE(a && b);
  // Compares addresses, not contents: equal bytes in two copies would fail here.
  EXPECT_EQ(a->payload.get(), b->payload.get());
  // Still 1000 after the pop, so taking a packet off the queue does not itself lower the count.
  EXPECT_EQ(*s->destinations[0].queued_bytes, 1000u);
}

TEST(LivePushFanOut, CongestionRule) {
  auto s = session_with(2, 400'000);
  StreamDestination& slow = s->destinations[0];
  StreamDestination& fast = s->destinations[1];
  auto frame = [&](bool key) { fan_out(*s, parsed(packet(1, key ? 1 : 0, 0, "f"))); };

  // The tests set the count by hand to place a destination exactly at, over or under the limit.
  slow.queued_bytes->store(400'000);  // equal is not congested
  frame(false);
  EXPECT_FALSE(slow.dropping);
  EXPECT_EQ(queued(slow), 1u);
  slow.queued_bytes->store(400'001);
  frame(false);
  EXPECT_TRUE(slow.dropping);
  EXPECT_EQ(*slow.dropped_frames, 1u);
  EXPECT_EQ(queued(slow), 0u);
  // Both frames so far are still here, as this queue was not emptied in between.
  EXPECT_EQ(queued(fast), 2u) << "the other destination is not held up";
  EXPECT_EQ(*fast.dropped_frames, 0u);

  frame(true);  // a key frame while congested: dropped, still dropping
  EXPECT_TRUE(slow.dropping);
  EXPECT_EQ(*slow.dropped_frames, 2u);

  slow.queued_bytes->store(0);
  // Ordinary frames build on earlier ones, so resuming in the middle would give the receiver a
  // picture it cannot decode.
  frame(false);  // no longer congested, but only a key frame ends the dropping
  EXPECT_EQ(*slow.dropped_frames, 3u);
  EXPECT_EQ(queued(slow), 0u);

  // Audio and configurations are always queued, also while dropping.
  fan_out(*s, parsed(join({packet(3, 0, 1, "aa"), packet(0, 0, 0, "vc"), packet(2, 0, 0, "ac")})));
  EXPECT_EQ(queued(slow), 3u);
  // The session keeps the latest configurations itself, apart from the queues.
  EXPECT_EQ(*s->video_config, "vc");
  EXPECT_EQ(*s->audio_config, "ac");

  slow.queued_bytes->store(0);
  frame(true);
  EXPECT_FALSE(slow.dropping);
  EXPECT_EQ(queued(slow), 1u);
  frame(false);
  EXPECT_EQ(queued(slow), 1u);
}

TEST(LivePushFanOut, CutBodyKeepsConfiguration) {
  auto s = session_with(1, 400'000);
  fan_out(*s, parsed(packet(0, 0, 0, "old")));
  auto body = join({packet(0, 0, 0, "new"), packet(3, 0, 0, "x"), std::vector<uint8_t>(9, 0)});
  // Parsing is given the body alone, so a refused body never reaches the session, though its first
  // packet is a complete configuration.
  EXPECT_EQ(refusal(body), "A video packet was cut short.");
  EXPECT_EQ(*s->video_config, "old");
}

TEST(LivePushFanOut, EndedRunTakesNothing) {
  auto s = session_with(1, 400'000);
  s->destinations[0].queue->close();
  fan_out(*s, parsed(packet(3, 0, 0, "abc")));
  // Bytes a closed queue did not take must not be counted, since nothing would ever take them off
  // again.
  EXPECT_EQ(*s->destinations[0].queued_bytes, 0u);
}

TEST(SessionRecords, Limit) {
  // The limit is the sum of both rates times 375, but at least 400,000: 4628 gives 1,735,500,
  // while 1066 would give 399,750 and is raised. The last case needs the sum itself in 64 bits.
  const std::tuple<uint32_t, uint32_t, uint64_t> cases[] = {
      {4500, 128, 1'735'500}, {1000, 66, 400'000}, {1067, 0, 400'125}, {UINT32_MAX, UINT32_MAX, 8589934590ull * 375}};
  for (const auto& [video, audio, limit] : cases) {
    Meta m;
    m.videoKbps = video;
    m.audioKbps = audio;
    EXPECT_EQ(congestion_limit(m), limit) << video << "+" << audio;
  }
}

TEST(SessionRecords, MetaReader) {
  // Gives the error text in place of the values, so accepted and refused input are compared alike.
  auto read = [](const nlohmann::json& v) -> std::string {
    try {
      Meta m = json_read::read_value<Meta>(v, read_meta);
      return std::to_string(m.width) + "x" + std::to_string(m.height) + "@" + std::to_string(m.fps) + " " +
             std::to_string(m.channels);
    } catch (const json_read::ReadError& e) {
      return e.what();
    }
  };
  nlohmann::json object = {{"width", 1280}, {"height", 720}, {"fps", 29.97}, {"videoKbps", 2500},
                           {"audioKbps", 128}, {"sampleRate", 48000}, {"channels", 2}, {"extra", "x"}};
  EXPECT_EQ(read(object), "1280x720@29.970000 2");
  // An array is read by position in the field order above and must have exactly seven elements,
  // whereas an object may carry unknown fields.
  EXPECT_EQ(read(nlohmann::json::array({1280, 720, 30, 2500, 128, 48000, 1})), "1280x720@30.000000 1");
  EXPECT_EQ(read(nlohmann::json::array({1280, 720, 30, 2500, 128, 48000})),
            "invalid length 6, expected struct Meta with 7 elements");
  EXPECT_EQ(read(nlohmann::json::array({1280, 720, 30, 2500, 128, 48000, 1, 1})),
            "invalid length 8, expected struct Meta with 7 elements");
  auto with = [&](const char* key, nlohmann::json v) {
    auto o = object;
    o[key] = v;
    return o;
  };
  EXPECT_EQ(read(with("width", 1280.5)), "invalid type: floating point `1280.5`, expected u32");
  // A whole number out of range is an invalid value, a fraction an invalid type; neither is
  // rounded or clamped.
  EXPECT_EQ(read(with("width", -1)), "invalid value: integer `-1`, expected u32");
  auto missing = object;
  missing.erase("height");
  missing.erase("channels");
  // Two fields are missing, and the error names the earlier one.
  EXPECT_EQ(read(missing), "missing field `height`");
  EXPECT_EQ(read("text"), "invalid type: string \"text\", expected struct Meta");
}

}  // namespace
