/*
 * Moves whole messages between the byte stream and the chunk state in conn.in. Reading collects
 * bytes until parse_chunk yields a message, then sends any protocol answer before handing it over.
 * Writing builds the chunks first and sends them in one write.
 */
#include "stream/rtmp_connection.h"


namespace {

asio::awaitable<void> write_bytes(RtmpConnection& conn, const ByteVec& bytes) {
  co_await conn.stream->write_all(asio::buffer(bytes));
}

}  // namespace

std::string read_failure_text(const boost::system::error_code& ec) {
  if (is_end_of_stream(ec)) return "The server closed the connection.";
  return "Connection lost: " + ec.message();
}

asio::awaitable<void> write_message(RtmpConnection& conn, uint8_t chunk_stream, uint8_t type_id,
                                    uint32_t timestamp, uint32_t stream_id, std::string_view payload) {
  // The temporary chunk buffer lives until the whole co_await expression ends, so write_bytes may
  // hold a reference to it while suspended.
  co_await write_bytes(conn, chunk_message(chunk_stream, type_id, timestamp, stream_id, payload));
}

asio::awaitable<void> answer_control(RtmpConnection& conn, const RtmpMessage& message) {
  if (auto answer = apply_control(conn.in, message)) co_await write_bytes(conn, *answer);
}

asio::awaitable<void> send_acknowledgement_if_due(RtmpConnection& conn) {
  if (auto ack = acknowledgement_due(conn.in)) co_await write_bytes(conn, *ack);
}

asio::awaitable<RtmpMessage> read_message(RtmpConnection& conn) {
  std::optional<RtmpMessage> message;
  // Parsing comes before reading because an earlier read may have brought several messages;
  // reading first could wait for bytes the server has no reason to send.
  while (!(message = parse_chunk(conn.in))) {
    char scratch[8192];
    auto [ec, n] = co_await conn.stream->read_some(asio::buffer(scratch));
    if (ec || n == 0) throw RtmpError(read_failure_text(ec ? ec : asio::error::eof));
    // Counted before acknowledgement_due looks at conn.in, so the bytes just read are included.
    conn.in.bytes_received += n;
    conn.in.read_buf.append(scratch, n);
  }
  co_await answer_control(conn, *message);
  co_await send_acknowledgement_if_due(conn);
  co_return std::move(*message);
}

asio::awaitable<void> send_video_config(RtmpConnection& conn, std::string_view config) {
  // A new configuration makes earlier frames useless as references, so send_packet holds back
  // video until the next key frame.
  conn.video_started = false;
  std::string body("\x17\x00\x00\x00\x00", 5);
  body.append(config);
  co_await write_message(conn, 6, kVideo, 0, conn.stream_id, body);
}

asio::awaitable<void> send_audio_config(RtmpConnection& conn, std::string_view config) {
  std::string body("\xAF\x00", 2);
  body.append(config);
  co_await write_message(conn, 5, kAudio, 0, conn.stream_id, body);
}
