#pragma once
// One publishing connection: the chunk stream state over a connected byte stream. Owned by one run and
// used only on its strand. Every failure is thrown as RtmpError with the operator's sentence.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string_view>

#include "stream/byte_stream.h"
#include "stream/chunk_stream.h"

struct RtmpConnection {
  ChunkReader in;
  std::shared_ptr<ByteStream> stream;
  uint32_t stream_id = 0;      // given by the server's reply to createStream
  bool video_started = false;  // false until a key frame is sent after the last video configuration
};

asio::awaitable<void> write_message(RtmpConnection& conn, uint8_t chunk_stream, uint8_t type_id,
                                    uint32_t timestamp, uint32_t stream_id, std::string_view payload);
// The next message, after its protocol control has been handled and any Acknowledgement due was sent.
asio::awaitable<RtmpMessage> read_message(RtmpConnection& conn);
// Applies one received message's control and sends what it asks for (the ping answer).
asio::awaitable<void> answer_control(RtmpConnection& conn, const RtmpMessage& message);
asio::awaitable<void> send_acknowledgement_if_due(RtmpConnection& conn);

asio::awaitable<void> send_video_config(RtmpConnection& conn, std::string_view config);
asio::awaitable<void> send_audio_config(RtmpConnection& conn, std::string_view config);

// "Connection lost: ..." or "The server closed the connection." for a failed read.
std::string read_failure_text(const boost::system::error_code& ec);
