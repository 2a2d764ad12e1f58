// Publishing set-up against a scripted server: the address table, the handshake, the commands and every
// failure text the operator can see.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>

#include "fake_rtmp_server.h"
#include "stream/publish.h"

namespace {

// Plays a scripted server against the real client code and checks both what the client sent and
// how the attempt ended. publish_to runs connect_publish to its end and folds its result, an
// exception, a failure text or a connection, into one Outcome. A test first adds a script, then
// calls publish_to, which blocks while the script answers. Values that a script stores through
// captured references are read after wait_scripts_done. The address table needs no server, and the
// last test calls await_result directly on a plain socket.
struct Outcome {
  std::string failure;  // empty on success
  uint32_t stream_id = 0;
};

// The channel count decides the "stereo" property: 2 gives true, 1 gives false.
Meta test_meta(uint32_t channels = 2) { return Meta{1280, 720, 30, 2500, 128, 48000, channels}; }

Outcome publish_to(const std::string& address, const std::string& key = "secret-key", Meta meta = test_meta()) {
  boost::asio::io_context io;
  boost::asio::thread_pool blocking(1);
  Outcome outcome;
  boost::asio::co_spawn(
      io, connect_publish(PublishTarget{address, "", blocking.get_executor()}, key, meta),
      [&](std::exception_ptr e, std::variant<RtmpConnection, std::string> result) {
        // A thrown exception becomes a fixed word that matches no expected text, so a test fails
        // if connect_publish throws where it should return a text.
        if (e) outcome.failure = "exception";
        else if (auto* text = std::get_if<std::string>(&result)) outcome.failure = *text;
        else outcome.stream_id = std::get<RtmpConnection>(result).stream_id;
      });
  // Returns once the context has no work left, so the completion handler has filled outcome before
  // it is read.
  io.run();
  blocking.join();
  return outcome;
}

TEST(PublishAddress, SplitTable) {
  struct Case {
    const char* address;
    const char* host;
    int port;
    const char* app;
    const char* tc_url;
  };
  // Without a port the scheme decides: 1935 for rtmp, 443 for rtmps. The last colon splits off the
  // port, so "H:1:2" gives host "H:1" and port 2. A leading plus, port 0 and an empty host are
  // accepted. tc_url keeps the port as typed ("+1935") and gains a slash when there is no path.
  const Case cases[] = {
      {"rtmps://H:443/live2", "H", 443, "live2", "rtmps://H:443/live2"},
      {"rtmp://H", "H", 1935, "", "rtmp://H/"},
      {"rtmps://H/app", "H", 443, "app", "rtmps://H/app"},
      {"rtmp://H/a/b", "H", 1935, "a/b", "rtmp://H/a/b"},
      {"rtmp://H:1:2/x", "H:1", 2, "x", "rtmp://H:1:2/x"},
      {"rtmp://H:+1935/x", "H", 1935, "x", "rtmp://H:+1935/x"},
      {"rtmp://H:0/x", "H", 0, "x", "rtmp://H:0/x"},
      {"rtmp:///x", "", 1935, "x", "rtmp:///x"},
  };
  for (const auto& c : cases) {
    auto split = split_server_address(c.address);
    ASSERT_TRUE(std::holds_alternative<ServerAddress>(split)) << c.address;
    const auto& a = std::get<ServerAddress>(split);
    EXPECT_EQ(a.host, c.host) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
    EXPECT_EQ(a.app, c.app) << c.address;
    EXPECT_EQ(a.tc_url, c.tc_url) << c.address;
  }
  // The scheme is matched with its case. A port needs at least one digit and nothing but digits
  // after the sign, and 65536 is one more than 16 bits hold.
  const std::pair<const char*, const char*> refused[] = {
      {"RTMP://H/app", "The server address must start with rtmp:// or rtmps://"},
      {"rtmp:/H", "The server address must start with rtmp:// or rtmps://"},
      {"", "The server address must start with rtmp:// or rtmps://"},
      {"rtmp://H:/x", "Bad port in the server address."},
      {"rtmp://H:+/x", "Bad port in the server address."},
      {"rtmp://H:-/x", "Bad port in the server address."},
      {"rtmp://H:-5/x", "Bad port in the server address."},
      {"rtmp://H:65536/x", "Bad port in the server address."},
      {"rtmp://H:19x5/x", "Bad port in the server address."},
  };
  for (const auto& [address, text] : refused) {
    auto split = split_server_address(address);
    ASSERT_TRUE(std::holds_alternative<std::string>(split)) << address;
    EXPECT_EQ(std::get<std::string>(split), text) << address;
  }
}

TEST(Publish, HandshakeCommandsAndMetadata) {
  FakeRtmpServer server;
  std::string c1, s1, c2;
  std::vector<Amf0Value> connect, release, fcpublish, publish, metadata;
  server.add([&](FakePeer& peer) {
    c1 = peer.handshake(7);  // S0 to S2 in small pieces
    connect = peer.until_command("connect");
    // A notice with another transaction number is skipped while waiting for the reply to connect.
    peer.send_command({amf0_string("onBWDone"), amf0_number(0), amf0_null()});
    // A ping during set-up is answered.
    peer.write(chunk_message(2, kUserControl, 5, 0, std::string("\x00\x06\x00\x00\x00\x2A", 6)));
    // Replies are matched by transaction number: connect is 1, releaseStream 2, FCPublish 3 and
    // createStream 4.
    peer.send_command({amf0_string("_result"), amf0_number(1), amf0_null(), amf0_null()});
    release = peer.until_command("releaseStream");
    fcpublish = peer.until_command("FCPublish");
    peer.until_command("createStream");
    peer.send_command({amf0_string("_result"), amf0_number(2), amf0_null()});  // releaseStream's reply: skipped
    // The stream id arrives as a floating-point number and is cut, not rounded: 7.9 becomes 7.
    peer.send_command({amf0_string("_result"), amf0_number(4), amf0_null(), amf0_number(7.9)});
    publish = peer.until_command("publish");
    // The trailing space makes this a different code, so it proves that the status code is
    // compared whole.
    peer.send_status("NetStream.Publish.Start ", "not quite");  // ignored: waiting goes on
    peer.send_status("NetStream.Publish.Start", "Start publishing");
    metadata = peer.until_command("@setDataFrame");
    s1 = peer.s1;
    c2 = peer.c2;
  });
  Outcome out = publish_to(server.address("live2"));
  // The script fills the captured variables while it runs, so they are complete only after this
  // wait.
  ASSERT_TRUE(server.wait_scripts_done());
  ASSERT_EQ(out.failure, "");
  EXPECT_EQ(out.stream_id, 7u);

  // handshake_c1 gives the same bytes on each call, which is why a second call can stand for what
  // was sent.
  auto expected_c1 = handshake_c1();
  EXPECT_EQ(c1, std::string(expected_c1.begin(), expected_c1.end()));
  EXPECT_EQ(uint8_t(c1[8]), 69);
  // RTMP has the client echo S1 back as C2.
  EXPECT_EQ(c2, s1);

  // Name, transaction number and command object; connect has no further arguments.
  ASSERT_EQ(connect.size(), 3u);
  const auto& props = std::get<Amf0Object>(connect[2].v).properties;
  ASSERT_EQ(props.size(), 4u);
  EXPECT_EQ(props[0].name, "app");
  EXPECT_EQ(*amf0_as_string(props[0].value), "live2");
  EXPECT_EQ(*amf0_as_string(*find_property(connect[2], "flashVer")), "FMLE/3.0 (compatible; Velkoran Rere)");
  EXPECT_EQ(*amf0_as_string(*find_property(connect[2], "tcUrl")), server.address("live2"));
  EXPECT_EQ(*amf0_as_string(*find_property(connect[2], "type")), "nonprivate");
  // Arguments start at index 3, after the name, the transaction number and the command object.
  EXPECT_EQ(*amf0_as_string(release[3]), "secret-key");
  EXPECT_EQ(*amf0_as_number(fcpublish[1]), 3);
  EXPECT_EQ(*amf0_as_string(publish[4]), "live");
  ASSERT_EQ(metadata.size(), 3u);
  const auto& meta = std::get<Amf0Object>(metadata[2].v).properties;
  // The exact count catches a property added or lost, and index 2 below also pins the order.
  ASSERT_EQ(meta.size(), 11u);
  EXPECT_EQ(meta[2].name, "framerate");
  EXPECT_EQ(*std::get_if<bool>(&find_property(metadata[2], "stereo")->v), true);
  EXPECT_EQ(*amf0_as_string(*find_property(metadata[2], "encoder")), "Velkoran Rere");
}

TEST(Publish, StreamIdFromThreeValuesAndMonoMetadata) {
  FakeRtmpServer server;
  std::vector<Amf0Value> metadata;
  server.add([&](FakePeer& peer) {
    peer.handshake();
    peer.until_command("connect");
    peer.send_command({amf0_string("_result"), amf0_number(1)});
    // until_command reads past releaseStream and FCPublish, which this script leaves unanswered:
    // set-up does not depend on their replies.
    peer.until_command("createStream");
    // Three values leave no place for a stream id, and the client then goes on with 1.
    peer.send_command({amf0_string("_result"), amf0_number(4), amf0_null()});
    peer.until_command("publish");
    peer.send_status("NetStream.Publish.Start", std::nullopt);
    metadata = peer.until_command("@setDataFrame");
  });
  Outcome out = publish_to(server.address(), "k", test_meta(1));
  ASSERT_TRUE(server.wait_scripts_done());
  ASSERT_EQ(out.failure, "");
  EXPECT_EQ(out.stream_id, 1u);
  EXPECT_EQ(*std::get_if<bool>(&find_property(metadata[2], "stereo")->v), false);
}

TEST(Publish, FailureTexts) {
  // Builds the information object of an _error. Without a description the third property is named
  // "x", so a lookup of "description" finds nothing and the client's own text must appear.
  auto info = [](std::optional<std::string> description) {
    std::array<Amf0EncodedProperty, 4> props{{{"level", amf0_string("error")},
                                    {"code", amf0_string("NetConnection.Connect.Rejected")},
                                    {description ? "description" : "x", amf0_string(description.value_or(""))},
                                    {"y", amf0_null()}}};
    return amf0_object(props);
  };
  struct Case {
    const char* name;
    FakeRtmpServer::Script script;
    std::string text;
  };
  const Case cases[] = {
      {"closed in the handshake", [](FakePeer& p) { p.read_exactly(1537); p.write(std::string(100, 'x')); p.close(); },
       "The server closed the connection during the handshake."},
      {"_error with a description",
       [&](FakePeer& p) { p.handshake(); p.until_command("connect");
         p.send_command({amf0_string("_error"), amf0_number(1), amf0_null(), info("App not allowed")}); },
       "App not allowed"},
      {"_error without", [&](FakePeer& p) { p.handshake(); p.until_command("connect");
         p.send_command({amf0_string("_error"), amf0_number(1), amf0_null(), info(std::nullopt)}); },
       "The server refused the connection."},
      {"_error to createStream", [&](FakePeer& p) { p.handshake(); p.until_command("connect");
         p.send_command({amf0_string("_result"), amf0_number(1)}); p.until_command("createStream");
         p.send_command({amf0_string("_error"), amf0_number(4), amf0_null(), info("No streams")}); },
       "No streams"},
      {"BadName with a description", [](FakePeer& p) { p.handshake(); p.until_command("connect");
         p.send_command({amf0_string("_result"), amf0_number(1)}); p.until_command("createStream");
         p.send_command({amf0_string("_result"), amf0_number(4), amf0_null(), amf0_number(1)});
         // The server's description comes first and the hint about the key is appended; in the
         // next case, without a description, the status code takes its place.
         p.until_command("publish"); p.send_status("NetStream.Publish.BadName", "Stream key refused"); },
       "Stream key refused. Check the stream key."},
      {"BadName without", [](FakePeer& p) { p.handshake(); p.until_command("connect");
         p.send_command({amf0_string("_result"), amf0_number(1)}); p.until_command("createStream");
         p.send_command({amf0_string("_result"), amf0_number(4), amf0_null(), amf0_number(1)});
         p.until_command("publish"); p.send_status("NetStream.Publish.BadName", std::nullopt); },
       "NetStream.Publish.BadName. Check the stream key."},
      {"closed after publish", [](FakePeer& p) { p.handshake(); p.until_command("connect");
         p.send_command({amf0_string("_result"), amf0_number(1)}); p.until_command("createStream");
         p.send_command({amf0_string("_result"), amf0_number(4), amf0_null(), amf0_number(1)});
         p.until_command("publish"); p.close(); },
       "The server closed the connection."},
      {"a message above 1 MiB", [](FakePeer& p) { p.handshake(); p.until_command("connect");
         // A full chunk header whose length field is 10 00 01, that is 1048577 bytes or 1 MiB plus
         // one. No body follows, so the header alone must be refused. wait_closed leaves the
         // closing to the client; a close from here could give the "closed the connection" text
         // instead.
         p.write(std::string("\x03\x00\x00\x00\x10\x00\x01\x14\x00\x00\x00\x00", 12)); p.wait_closed(); },
       "The server broke the RTMP protocol."},
      {"chunk size 0", [](FakePeer& p) { p.handshake(); p.until_command("connect");
         // Four zero bytes announce a chunk size of 0, with which no payload could ever be
         // carried.
         p.write(chunk_message(2, kSetChunkSize, 0, 0, std::string(4, '\0'))); p.wait_closed(); },
       "The server broke the RTMP protocol."},
  };
  for (const auto& c : cases) {
    FakeRtmpServer server;
    server.add(c.script);
    EXPECT_EQ(publish_to(server.address()).failure, c.text) << c.name;
  }

  // Nothing listens there.
  uint16_t closed_port;
  {
    // Takes a port and gives it up at the end of the block, so the number must be copied out
    // before then.
    FakeRtmpServer gone;
    closed_port = gone.port();
  }
  EXPECT_EQ(publish_to("rtmp://127.0.0.1:" + std::to_string(closed_port) + "/x").failure,
            "Could not reach 127.0.0.1: Connection refused");
  // Only the beginning is compared, since the resolver's error text differs between systems. The
  // .invalid domain is reserved and never resolves.
  EXPECT_EQ(publish_to("rtmp://no-such-host.invalid/x").failure.rfind("Could not reach no-such-host.invalid: ", 0), 0u);
  EXPECT_EQ(publish_to("ftp://x").failure, "The server address must start with rtmp:// or rtmps://");
}

// An empty command (the 12 bytes of a header that carries no values) has no transaction number, so it is no
// reply, not even to transaction 0: the wait goes on to the real one.
TEST(Publish, AnEmptyCommandAnswersNoTransaction) {
  FakeRtmpServer server;
  server.add([](FakePeer& p) {
    // The length field is zero and the type is 0x14, an AMF0 command. Waiting for transaction 0 is
    // the telling case: a missing number read as 0 would match it.
    p.write(std::string("\x03\x00\x00\x00\x00\x00\x00\x14\x00\x00\x00\x00", 12));
    p.send_command({amf0_string("_result"), amf0_number(0), amf0_string("the reply")});
    p.wait_closed();
  });
  boost::asio::io_context io;
  std::vector<Amf0Value> reply;
  std::string failure;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // No handshake takes place: await_result only reads messages, so the script may begin with
        // a chunk.
        tcp::socket socket(io);
        co_await socket.async_connect({boost::asio::ip::make_address("127.0.0.1"), server.port()},
                                      boost::asio::use_awaitable);
        RtmpConnection conn{.stream = std::make_shared<ByteStream>(std::move(socket))};
        reply = co_await await_result(conn, 0);
        conn.stream->close();
      },
      [&](std::exception_ptr e) {
        if (e) failure = "the wait failed";
      });
  io.run();
  ASSERT_TRUE(server.wait_scripts_done());
  EXPECT_EQ(failure, "");
  // Three values show that the second command was returned, not the empty one, and make index 2
  // valid.
  ASSERT_EQ(reply.size(), 3u);
  EXPECT_EQ(*amf0_as_string(reply[2]), "the reply");
}

}  // namespace
