#pragma once
// The RTMP chunk stream without any input or output: messages turned into chunks for writing, chunks read
// back into messages with the state of each incoming chunk stream, and the protocol control messages that
// change that state. The caps keep a hostile server from forcing large allocations.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using ByteVec = std::vector<uint8_t>;

// A failure of the connection, with the sentence the operator sees.
struct RtmpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kProtocolBroken = "The server broke the RTMP protocol.";
inline constexpr uint32_t kOutChunkSize = 4096;
inline constexpr uint64_t kMaxIncomingMessage = 1u << 20;
inline constexpr size_t kMaxChunkStreams = 64;

enum MessageType : uint8_t {
  kSetChunkSize = 1,
  kAbort = 2,
  kAcknowledgement = 3,
  kUserControl = 4,
  kWindowAckSize = 5,
  kSetPeerBandwidth = 6,
  kAudio = 8,
  kVideo = 9,
  kDataAmf0 = 18,
  kCommandAmf0 = 20,
};

struct ChunkStreamState {
  std::string partial;
  uint64_t length = 0;
  uint32_t timestamp = 0;
  uint32_t stream_id = 0;
  uint32_t delta = 0;
  uint8_t type_id = 0;
  bool extended = false;
};

struct RtmpMessage {
  uint8_t type_id = 0;
  uint32_t timestamp = 0;
  std::string payload;
};

// The incoming side of a connection.
struct ChunkReader {
  std::string read_buf;
  std::map<uint32_t, ChunkStreamState> chunk_streams;
  uint64_t in_chunk_size = 128;
  uint64_t bytes_received = 0;  // after the handshake
  uint64_t bytes_acked = 0;
  uint64_t ack_window = 2'500'000;  // 0: never acknowledge
};

// One message as chunks of 4096 bytes behind a type 0 header, assembled in one allocation sized in advance.
// Chunk stream ids 2 to 63 only.
ByteVec chunk_message(uint8_t chunk_stream, uint8_t type_id, uint32_t timestamp, uint32_t stream_id,
                      std::string_view payload);

// The next complete message in `read_buf`, or none until more bytes come; an incomplete chunk stays in
// `read_buf` untouched. Throws RtmpError(kProtocolBroken) when a cap is exceeded.
std::optional<RtmpMessage> parse_chunk(ChunkReader& in);

// Applies Set Chunk Size and Window Acknowledgement Size; answers the bytes to send back for a ping request.
// Throws RtmpError(kProtocolBroken) for a chunk size of 0.
std::optional<ByteVec> apply_control(ChunkReader& in, const RtmpMessage& message);

// The Acknowledgement to send when half the window has come in since the last one.
std::optional<ByteVec> acknowledgement_due(ChunkReader& in);

uint32_t read_be32(std::string_view bytes, size_t at);
