#pragma once
// From a server address, a stream key and the stream description to a connection that the server has
// accepted for publishing: TCP (and TLS for rtmps://), the handshake, the publishing commands, the
// publish status and the metadata. Any failure is one sentence for the operator; nothing is retried here.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stream/amf0.h"
#include "stream/rtmp_connection.h"
#include "stream/session.h"

struct ServerAddress {
  bool secure = false;
  std::string authority;
  std::string app;
  std::string host;
  uint16_t port = 0;
  std::string tc_url;
};
// The address split into its parts, or the sentence that refuses it.
std::variant<ServerAddress, std::string> split_server_address(std::string_view address);

struct PublishTarget {
  std::string address;
  std::string extra_ca_file;              // PEM authorities trusted beside the system's roots
  asio::any_io_executor blocking;         // where name resolution runs, off the run's workers
};

// Abandoning the coroutine at any wait (the caller's deadline) closes everything it holds.
asio::awaitable<std::variant<RtmpConnection, std::string>> connect_publish(PublishTarget target, std::string key,
                                                                           Meta meta);

// The reply to the command with this transaction number; throws RtmpError for an "_error" reply.
asio::awaitable<std::vector<Amf0Value>> await_result(RtmpConnection& conn, uint32_t transaction);

// The first text "description" of an object among the values.
std::optional<std::string> status_description(const std::vector<Amf0Value>& values);

// The handshake's C1: the same 1536 bytes on every connection.
std::vector<uint8_t> handshake_c1();
