/*
 * Turns messages into RTMP chunks and back without touching a socket. The caller appends received
 * bytes to `read_buf` and calls `parse_chunk` until it answers none; what it learns of each chunk
 * stream stays in the `ChunkReader` for later, shorter headers. Each message should go through
 * `apply_control` before the next parse, because a new chunk size changes where the following
 * chunk ends. `acknowledgement_due` compares the reader's two byte counters, of which it moves
 * only `bytes_acked`.
 */
#include "stream/chunk_stream.h"

namespace {

void put_be24(ByteVec& out, uint32_t v) {
  out.push_back(uint8_t(v >> 16));
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void put_be32(ByteVec& out, uint32_t v) {
  out.push_back(uint8_t(v >> 24));
  put_be24(out, v);
}

uint32_t be24(std::string_view b, size_t at) {
  return uint32_t(uint8_t(b[at])) << 16 | uint32_t(uint8_t(b[at + 1])) << 8 | uint8_t(b[at + 2]);
}

}  // namespace

uint32_t read_be32(std::string_view b, size_t at) { return uint32_t(uint8_t(b[at])) << 24 | be24(b, at + 1); }

ByteVec chunk_message(uint8_t chunk_stream, uint8_t type_id, uint32_t timestamp, uint32_t stream_id,
                      std::string_view payload) {
  ByteVec out;
  // Up to 16 bytes for the first header (1 + 11 + 4) and 5 for each later one: 10000 payload bytes
  // reserve 10000 + 5 * 2 + 16 = 10026.
  out.reserve(payload.size() + 5 * (payload.size() / kOutChunkSize) + 16);
  // 0xFFFFFF in the 24-bit field means that the full 32-bit time follows, so that exact value
  // needs the long form too.
  bool extended = timestamp >= 0xFFFFFF;
  out.push_back(uint8_t(chunk_stream & 0x3F));
  put_be24(out, extended ? 0xFFFFFF : timestamp);
  put_be24(out, uint32_t(payload.size()));
  out.push_back(type_id);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(stream_id >> (8 * i)));  // little-endian, unlike the rest
  if (extended) put_be32(out, timestamp);
  for (size_t at = 0; at < payload.size(); at += kOutChunkSize) {
    if (at > 0) {
      // A type 3 header: chunk stream 4 gives 0xC4. Type, length and stream id carry over from the
      // first header.
      out.push_back(uint8_t(0xC0 | (chunk_stream & 0x3F)));
      if (extended) put_be32(out, timestamp);
    }
    size_t n = std::min<size_t>(kOutChunkSize, payload.size() - at);
    out.insert(out.end(), payload.begin() + at, payload.begin() + at + n);
  }
  return out;
}

std::optional<RtmpMessage> parse_chunk(ChunkReader& in) {
  for (;;) {
    std::string_view buf = in.read_buf;
    if (buf.empty()) return std::nullopt;
    uint8_t b = uint8_t(buf[0]);
    // The top two bits select the header type and the low six the chunk stream: 0x44 is type 1 on
    // stream 4.
    unsigned format = b >> 6;
    size_t pos = 1;
    uint32_t csid = b & 0x3F;
    if (csid == 0) {
      if (buf.size() < 2) return std::nullopt;
      csid = uint32_t(uint8_t(buf[1])) + 64;
      pos = 2;
    } else if (csid == 1) {
      if (buf.size() < 3) return std::nullopt;
      // The low byte comes first: bytes 10 and 1 give 10 + 256 + 64 = 330.
      csid = uint32_t(uint8_t(buf[1])) + uint32_t(uint8_t(buf[2])) * 256 + 64;
      pos = 3;
    }
    static constexpr size_t kHeaderSize[] = {11, 7, 3, 0};
    if (buf.size() < pos + kHeaderSize[format]) return std::nullopt;

    auto found = in.chunk_streams.find(csid);
    if (found == in.chunk_streams.end() && in.chunk_streams.size() >= kMaxChunkStreams)
      throw RtmpError(kProtocolBroken);
    // Worked on a copy: nothing changes until the whole chunk is there.
    ChunkStreamState st = found == in.chunk_streams.end() ? ChunkStreamState{} : found->second;

    uint32_t field = 0;
    if (format <= 2) field = be24(buf, pos);
    if (format <= 1) {
      st.length = be24(buf, pos + 3);
      st.type_id = uint8_t(buf[pos + 6]);
      if (st.length > kMaxIncomingMessage) throw RtmpError(kProtocolBroken);
    }
    if (format == 0)
      st.stream_id = uint32_t(uint8_t(buf[pos + 7])) | uint32_t(uint8_t(buf[pos + 8])) << 8 |
                     uint32_t(uint8_t(buf[pos + 9])) << 16 | uint32_t(uint8_t(buf[pos + 10])) << 24;
    pos += kHeaderSize[format];

    // A type 3 header has no time field to hold the marker, so it follows the last full header of
    // its stream; its four extra bytes are skipped, not read.
    bool has_extended = format <= 2 ? field == 0xFFFFFF : st.extended;
    if (has_extended) {
      if (buf.size() < pos + 4) return std::nullopt;
      if (format <= 2) field = read_be32(buf, pos);
      pos += 4;
    }
    if (format <= 2) st.extended = has_extended;

    switch (format) {
      case 0: st.timestamp = field; break;
      case 1:
      case 2:
        st.timestamp += field;
        st.delta = field;
        break;
      default:
        // Only a type 3 chunk that starts a message moves the time on, say from 1000 to 1040 with
        // a delta of 40; one that continues a message leaves it.
        if (st.partial.empty()) st.timestamp += st.delta;
    }

    uint64_t have = st.partial.size();
    // With a length of 300 and chunks of 128, the three passes take 128, 128 and 44 bytes.
    uint64_t size = std::min(st.length > have ? st.length - have : 0, in.in_chunk_size);
    if (buf.size() - pos < size) return std::nullopt;

    // `buf` looks into `read_buf`, so the payload must be copied out before the erase.
    st.partial.append(buf.substr(pos, size));
    in.read_buf.erase(0, pos + size);
    if (st.partial.size() >= st.length) {
      RtmpMessage message{st.type_id, st.timestamp, std::move(st.partial)};
      st.partial.clear();
      in.chunk_streams[csid] = std::move(st);
      return message;
    }
    in.chunk_streams[csid] = std::move(st);
  }
}

std::optional<ByteVec> apply_control(ChunkReader& in, const RtmpMessage& m) {
  const std::string& p = m.payload;
  if (m.type_id == kSetChunkSize && p.size() >= 4) {
    uint32_t size = read_be32(p, 0) & 0x7FFFFFFF;
    if (size == 0) throw RtmpError(kProtocolBroken);
    in.in_chunk_size = size;
  } else if (m.type_id == kWindowAckSize && p.size() >= 4) {
    in.ack_window = read_be32(p, 0);
  } else if (m.type_id == kUserControl && p.size() >= 6 && uint8_t(p[1]) == 6) {
    // A ping request is event 6 and its reply event 7 with the same four bytes. The explicit
    // length keeps the leading zero byte in the string.
    std::string answer = std::string("\x00\x07", 2) + p.substr(2, 4);
    return chunk_message(2, kUserControl, m.timestamp, 0, answer);
  }
  return std::nullopt;
}

std::optional<ByteVec> acknowledgement_due(ChunkReader& in) {
  // The default window of 2,500,000 makes one due after 1,250,000 new bytes.
  if (in.ack_window == 0 || in.bytes_received - in.bytes_acked < (in.ack_window >> 1)) return std::nullopt;
  in.bytes_acked = in.bytes_received;
  uint32_t v = uint32_t(in.bytes_received);
  std::string payload{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return chunk_message(2, kAcknowledgement, 0, 0, payload);
}
