// The RTMP chunk stream and AMF0, byte for byte: what is written, what is read back, the protocol control
// messages and the caps against a hostile server.
#include <gtest/gtest.h>

#include <cmath>

#include "stream/amf0.h"
#include "stream/chunk_stream.h"

namespace {

std::string hex(const ByteVec& b, size_t from = 0, size_t n = SIZE_MAX) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = from; i < b.size() && i < from + n; ++i) {
    if (i > from) out += ' ';
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

std::string str(const ByteVec& b) { return std::string(b.begin(), b.end()); }

// A type 0 chunk header as servers write it (any chunk stream id, any format).
std::string header0(uint32_t csid, uint32_t ts, uint32_t length, uint8_t type, uint32_t stream = 0) {
  std::string h;
  if (csid < 64) {
    h += char(csid);
  } else if (csid < 320) {
    h += char(0);
    h += char(csid - 64);
  } else {
    h += char(1);
    h += char((csid - 64) & 0xFF);
    h += char((csid - 64) >> 8);
  }
  h += {char(ts >> 16), char(ts >> 8), char(ts), char(length >> 16), char(length >> 8), char(length), char(type)};
  h += {char(stream), char(stream >> 8), char(stream >> 16), char(stream >> 24)};
  return h;
}

TEST(ChunkWrite, MessagesAsChunks) {
  // 10,000 bytes at timestamp 40 on chunk stream 6: 12 header bytes, 4096, C6, 4096, C6, 1808.
  std::string payload(10000, 'v');
  ByteVec out = chunk_message(6, 9, 40, 1, payload);
  ASSERT_EQ(out.size(), 10014u);
  EXPECT_EQ(hex(out, 0, 12), "06 00 00 28 00 27 10 09 01 00 00 00");
  EXPECT_EQ(out[12 + 4096], 0xC6);
  EXPECT_EQ(out[12 + 4096 + 1 + 4096], 0xC6);
  EXPECT_EQ(out.capacity(), payload.size() + 5 * 2 + 16) << "one allocation sized in advance";

  // The empty payload writes the header alone.
  EXPECT_EQ(hex(chunk_message(3, 20, 0, 0, "")), "03 00 00 00 00 00 00 14 00 00 00 00");

  // From 16,777,215 on, FF FF FF and the extended timestamp after the header and after every C-byte.
  ByteVec ext = chunk_message(6, 9, 16777215, 0x01020304, std::string(5000, 'x'));
  EXPECT_EQ(hex(ext, 0, 16), "06 ff ff ff 00 13 88 09 04 03 02 01 00 ff ff ff");
  EXPECT_EQ(hex(ext, 16 + 4096, 5), "c6 00 ff ff ff");
  EXPECT_EQ(ext.size(), 12 + 4 + 5000 + 5u);
}

TEST(ChunkRead, MessagesFromChunks) {
  // A 300-byte command at the default chunk size of 128: 128, 128 and 44 bytes.
  ChunkReader in;
  std::string payload(300, 'c');
  in.read_buf = header0(3, 0, 300, 20) + payload.substr(0, 128) + "\xC3" + payload.substr(128, 128) + "\xC3" +
                payload.substr(256);
  auto m = parse_chunk(in);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->type_id, 20);
  EXPECT_EQ(m->payload, payload);
  EXPECT_TRUE(in.read_buf.empty());
  EXPECT_FALSE(parse_chunk(in));

  // Format 1 with delta 33 after timestamp 1000 gives 1033; a format 3 that starts a new message gives 1066.
  in = ChunkReader{};
  in.read_buf = header0(5, 1000, 2, 8) + "aa" + std::string("\x45\x00\x00\x21\x00\x00\x02\x08", 8) + "bb" +
                "\xC5" + "cc";
  EXPECT_EQ(parse_chunk(in)->timestamp, 1000u);
  EXPECT_EQ(parse_chunk(in)->timestamp, 1033u);
  auto third = parse_chunk(in);
  EXPECT_EQ(third->timestamp, 1066u);
  EXPECT_EQ(third->payload, "cc");

  // Two- and three-byte basic headers.
  for (uint32_t csid : {64u, 319u, 320u, 65599u}) {
    in = ChunkReader{};
    in.read_buf = header0(csid, 7, 3, 20) + "xyz";
    auto got = parse_chunk(in);
    ASSERT_TRUE(got) << csid;
    EXPECT_EQ(got->payload, "xyz");
    EXPECT_TRUE(in.chunk_streams.count(csid)) << csid;
  }

  // An extended timestamp on a type 0 header, repeated after a type 3 continuation.
  in = ChunkReader{};
  in.in_chunk_size = 2;
  in.read_buf = header0(4, 0xFFFFFF, 3, 9) + std::string("\x01\x00\x00\x00", 4) + "ab" + "\xC4" +
                std::string("\x01\x00\x00\x00", 4) + "c";
  auto big = parse_chunk(in);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->timestamp, 0x01000000u);
  EXPECT_EQ(big->payload, "abc");

  // A first chunk of format 2 or 3 on a new chunk stream is an empty message of type 0.
  in = ChunkReader{};
  in.read_buf = "\xC9";
  auto empty = parse_chunk(in);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->type_id, 0);
  EXPECT_EQ(empty->payload, "");
}

TEST(ChunkRead, CutChunkStaysUntouched) {
  ChunkReader in;
  std::string payload(200, 'p');
  std::string whole = header0(3, 0, 200, 20) + payload.substr(0, 128) + "\xC3" + payload.substr(128);
  // Every cut: the complete first chunk is taken, the cut one stays as it is.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    in = ChunkReader{};
    in.read_buf = whole.substr(0, cut);
    EXPECT_FALSE(parse_chunk(in)) << cut;
    size_t first = 12 + 128;
    if (cut >= first) {
      EXPECT_EQ(in.read_buf, whole.substr(first, cut - first)) << cut;
      EXPECT_EQ(in.chunk_streams[3].partial.size(), 128u);
    } else {
      EXPECT_EQ(in.read_buf, whole.substr(0, cut)) << cut;
    }
    in.read_buf += whole.substr(cut);
    auto m = parse_chunk(in);
    ASSERT_TRUE(m) << cut;
    EXPECT_EQ(m->payload, payload);
  }
}

TEST(ChunkRead, CapsAgainstHostileServers) {
  ChunkReader in;
  in.read_buf = header0(3, 0, (1u << 20) + 1, 20);
  EXPECT_THROW(parse_chunk(in), RtmpError);

  in = ChunkReader{};
  in.read_buf = header0(3, 0, 1u << 20, 20);  // exactly 1 MiB is allowed
  EXPECT_FALSE(parse_chunk(in));

  in = ChunkReader{};
  for (uint32_t csid = 64; csid < 64 + 64; ++csid) in.read_buf += header0(csid, 0, 200, 20) + std::string(128, 'x');
  EXPECT_FALSE(parse_chunk(in));  // 64 chunk streams, each in progress
  in.read_buf += header0(200, 0, 2, 20);
  try {
    parse_chunk(in);
    FAIL() << "a 65th chunk stream was taken";
  } catch (const RtmpError& e) {
    EXPECT_STREQ(e.what(), "The server broke the RTMP protocol.");
  }

  in = ChunkReader{};
  EXPECT_THROW(apply_control(in, RtmpMessage{1, 0, std::string("\x80\x00\x00\x00", 4)}), RtmpError);
}

TEST(ChunkControl, ChunkSizeWindowPingAndAcknowledgement) {
  ChunkReader in;
  EXPECT_FALSE(apply_control(in, RtmpMessage{1, 0, std::string("\x80\x00\x10\x00", 4)}));
  EXPECT_EQ(in.in_chunk_size, 4096u);
  EXPECT_FALSE(apply_control(in, RtmpMessage{1, 0, std::string("\x00\x00\x10", 3)}));  // too short: no action
  EXPECT_EQ(in.in_chunk_size, 4096u);

  auto pong = apply_control(in, RtmpMessage{4, 777, std::string("\x00\x06\x12\x34\x56\x78", 6)});
  ASSERT_TRUE(pong);
  EXPECT_EQ(hex(*pong), "02 00 03 09 00 00 06 04 00 00 00 00 00 07 12 34 56 78");
  EXPECT_FALSE(apply_control(in, RtmpMessage{4, 0, std::string("\x00\x07\x12\x34\x56\x78", 6)}));

  // The default window acknowledges every 1,250,000 bytes.
  in.bytes_received = 1'249'999;
  EXPECT_FALSE(acknowledgement_due(in));
  in.bytes_received = 1'250'000;
  auto ack = acknowledgement_due(in);
  ASSERT_TRUE(ack);
  EXPECT_EQ(hex(*ack), "02 00 00 00 00 00 04 03 00 00 00 00 00 13 12 d0");
  EXPECT_EQ(in.bytes_acked, 1'250'000u);
  EXPECT_FALSE(acknowledgement_due(in));

  // Window 5,000,000: the first acknowledgement after 2,500,000 bytes; window 0: never.
  in = ChunkReader{};
  apply_control(in, RtmpMessage{5, 0, std::string("\x00\x4c\x4b\x40", 4)});
  EXPECT_EQ(in.ack_window, 5'000'000u);
  in.bytes_received = 2'499'999;
  EXPECT_FALSE(acknowledgement_due(in));
  in.bytes_received = 2'500'000;
  EXPECT_TRUE(acknowledgement_due(in));
  apply_control(in, RtmpMessage{5, 0, std::string(4, '\0')});
  in.bytes_received = 100'000'000;
  EXPECT_FALSE(acknowledgement_due(in));
}

TEST(Amf0, Encoders) {
  EXPECT_EQ(hex(amf0_string("abc")), "02 00 03 61 62 63");
  EXPECT_EQ(hex(amf0_number(1)), "00 3f f0 00 00 00 00 00 00");
  EXPECT_EQ(hex(amf0_null()), "05");
  EXPECT_EQ(hex(amf0_boolean(true)), "01 01");
  EXPECT_EQ(hex(amf0_boolean(false)), "01 00");
  std::array<Amf0EncodedProperty, 4> four{{{"a", amf0_null()}, {"b", amf0_null()}, {"", amf0_null()}, {"d", amf0_null()}}};
  EXPECT_EQ(hex(amf0_object(four)), "03 00 01 61 05 00 01 62 05 00 00 05 00 01 64 05 00 00 09");
  std::array<Amf0EncodedProperty, 11> eleven;
  for (auto& p : eleven) p = {"k", amf0_boolean(true)};
  AmfBytes ecma = amf0_ecma_array(eleven);
  EXPECT_EQ(hex(ecma, 0, 5), "08 00 00 00 0b");
  EXPECT_EQ(ecma.size(), 5 + 11 * 5 + 3u);
}

TEST(Amf0, Decoding) {
  // A command whose third value is a date: the first two values only.
  auto values = amf0_decode_all(str(amf0_concat({amf0_string("_result"), amf0_number(4), {0x0B, 0, 0}})));
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(*amf0_as_string(values[0]), "_result");
  EXPECT_EQ(*amf0_as_number(values[1]), 4);

  // An ECMA array with a count of 0 and three properties.
  std::string ecma = std::string("\x08\x00\x00\x00\x00", 5) + std::string("\x00\x01x", 3) + str(amf0_number(1)) +
                     std::string("\x00\x01y", 3) + str(amf0_boolean(true)) + std::string("\x00\x01z", 3) +
                     str(amf0_string("s")) + std::string("\x00\x00\x09", 3);
  values = amf0_decode_all(ecma);
  ASSERT_EQ(values.size(), 1u);
  ASSERT_TRUE(find_property(values[0], "z"));
  EXPECT_EQ(*amf0_as_string(*find_property(values[0], "z")), "s");
  EXPECT_EQ(std::get<Amf0Object>(values[0].v).properties.size(), 3u);
  EXPECT_FALSE(find_property(values[0], "missing"));
  EXPECT_FALSE(find_property(Amf0Value{1.0}, "z"));

  // Invalid UTF-8 becomes U+FFFD; a long string (12) and undefined (6) decode too.
  values = amf0_decode_all(std::string("\x02\x00\x03" "a\xFF" "b", 6) + std::string("\x0C\x00\x00\x00\x02hi\x06", 9));
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(*amf0_as_string(values[0]), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(*amf0_as_string(values[1]), "hi");
  EXPECT_TRUE(std::holds_alternative<Amf0Null>(values[2].v));

  // A strict array with a huge count and few bytes fails without reserving; nothing is kept from it.
  EXPECT_TRUE(amf0_decode_all(std::string("\x0A\xFF\xFF\xFF\xFF\x05", 6)).empty());
  EXPECT_EQ(amf0_decode_all(std::string("\x0A\x00\x00\x00\x02\x05\x01\x01", 8)).size(), 1u);

  // Duplicate keys are kept in order; find_property answers the first.
  std::string dup = std::string("\x03\x00\x01k", 4) + str(amf0_number(1)) + std::string("\x00\x01k", 3) +
                    str(amf0_number(2)) + std::string("\x00\x00\x09", 3);
  values = amf0_decode_all(dup);
  EXPECT_EQ(*amf0_as_number(*find_property(values[0], "k")), 1);

  // Nesting is capped at 32 levels.
  auto nested = [](int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += std::string("\x03\x00\x01n", 4);
    s += '\x05';
    for (int i = 0; i < depth; ++i) s += std::string("\x00\x00\x09", 3);
    return s;
  };
  EXPECT_EQ(amf0_decode_all(nested(31)).size(), 1u);
  EXPECT_TRUE(amf0_decode_all(nested(32)).empty());
  EXPECT_TRUE(amf0_decode_all(nested(100000)).empty());
}

TEST(Amf0, NumbersToU32) {
  EXPECT_EQ(amf0_to_u32(7.9), 7u);
  EXPECT_EQ(amf0_to_u32(-3), 0u);
  EXPECT_EQ(amf0_to_u32(std::nan("")), 0u);
  EXPECT_EQ(amf0_to_u32(1e20), 4294967295u);
}

}  // namespace
