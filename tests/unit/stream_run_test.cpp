// One destination's run against a scripted server: its events, the reconnection and the stop.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_rtmp_server.h"
#include "state/core.h"
#include "stream/fan_out.h"
#include "stream/run_stream.h"
#include "support.h"

namespace {

// The `live` events until there are `at_least`, or 30 s have passed.
std::vector<std::string> live_events(TestShell& shell, size_t at_least) {
  std::vector<std::string> seen;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.size() < at_least && std::chrono::steady_clock::now() < give_up) {
    for (auto& [name, payload] : shell.take_events())
      if (name == "live") seen.push_back(payload);
    if (seen.size() < at_least) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return seen;
}

// An attempt's deadline of 1.5 s, and a write's: short, yet long enough for a scripted server on a loaded
// machine under the sanitizers to answer in time (at 300 ms a refusal once came too late, and the run read
// it as a server that did not answer).
constexpr double kLimitScale = 0.1;

TEST(StreamRun, RetriesReconnectsRedactsAndStops) {
  TempDir dir;
  auto shell = std::make_shared<TestShell>(dir.path);
  StartOptions options;
  options.endpoints.wait_scale = 0.01;
  options.endpoints.limit_scale = kLimitScale;
  auto core = init_state(shell, options);
  const std::string key = "sekret-KEY-9";

  FakeRtmpServer server;
  std::atomic<bool> deleted{false};
  server.add([&](FakePeer& p) {  // refused, with the key echoed back
    p.handshake();
    p.until_command("connect");
    p.send_command({amf0_string("_result"), amf0_number(1)});
    p.until_command("createStream");
    p.send_command({amf0_string("_result"), amf0_number(4), amf0_null(), amf0_number(1)});
    p.until_command("publish");
    p.send_status("NetStream.Publish.BadName", "Stream " + key + " is not known");
  });
  server.add([&](FakePeer& p) {  // silent after publish: the deadline gives it up
    p.handshake();
    p.until_command("connect");
    p.send_command({amf0_string("_result"), amf0_number(1)});
    p.until_command("createStream");
    p.send_command({amf0_string("_result"), amf0_number(4), amf0_null(), amf0_number(1)});
    p.until_command("publish");
    p.wait_closed();
  });
  server.add([&](FakePeer& p) {  // live, then unpublished by the server
    p.handshake();
    p.accept_publish();
    p.until_command("@setDataFrame");
    p.send_status("NetStream.Unpublish.Success", std::nullopt);
    p.wait_closed();
  });
  server.add([&](FakePeer& p) {  // live until the stop
    p.handshake();
    p.accept_publish(3);
    auto del = p.until_command("deleteStream");
    deleted = *amf0_as_number(del[3]) == 3;
    p.wait_closed();
  });

  auto session = std::make_shared<StreamSession>();
  session->destinations.push_back(StreamDestination{.service = "youtube"});
  auto& d = session->destinations[0];
  start_stream_run(StreamRun{core, session, "youtube",
                             PublishTarget{server.address(), "", core->runtime->blocking.get_executor()}, key, d.queue,
                             d.queued_bytes, d.sent_bytes, Meta{640, 360, 30, 1000, 128, 48000, 2}});

  auto seen = live_events(*shell, 9);
  const std::vector<std::string> expected = {
      R"({"message":"","service":"youtube","state":"connecting"})",
      R"({"message":"Stream *** is not known. Check the stream key.","service":"youtube","state":"retry"})",
      R"({"message":"Connecting again","service":"youtube","state":"connecting"})",
      R"({"message":"The server did not answer.","service":"youtube","state":"retry"})",
      R"({"message":"Connecting again","service":"youtube","state":"connecting"})",
      R"({"message":"","service":"youtube","state":"live"})",
      R"({"message":"NetStream.Unpublish.Success","service":"youtube","state":"retry"})",
      R"({"message":"Connecting again","service":"youtube","state":"connecting"})",
      R"({"message":"","service":"youtube","state":"live"})",
  };
  EXPECT_EQ(seen, expected);

  session->stop = true;
  auto end = live_events(*shell, 1);
  EXPECT_EQ(end, std::vector<std::string>{R"({"message":"","service":"youtube","state":"stopped"})"});
  ASSERT_TRUE(server.wait_scripts_done());
  EXPECT_TRUE(deleted) << "deleteStream with the connection's stream id";
  core->runtime->stop();
}

TEST(StreamRun, ServerThatStopsTakingIsLeftAndTheQueueEmptied) {
  TempDir dir;
  auto shell = std::make_shared<TestShell>(dir.path);
  StartOptions options;
  options.endpoints.wait_scale = 0.01;
  options.endpoints.limit_scale = kLimitScale;
  auto core = init_state(shell, options);

  FakeRtmpServer server;
  std::atomic<bool> release{false};
  server.add([&](FakePeer& p) {  // live, then reads nothing more while keeping the connection
    p.handshake();
    p.accept_publish();
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  server.add([&](FakePeer& p) {
    p.handshake();
    p.accept_publish();
    p.until_command("deleteStream");
    p.wait_closed();
  });

  auto session = std::make_shared<StreamSession>();
  session->destinations.push_back(StreamDestination{.service = "youtube"});
  auto& d = session->destinations[0];
  start_stream_run(StreamRun{core, session, "youtube",
                             PublishTarget{server.address(), "", core->runtime->blocking.get_executor()}, "k", d.queue,
                             d.queued_bytes, d.sent_bytes, Meta{640, 360, 30, 1000, 128, 48000, 2}});
  ASSERT_EQ(live_events(*shell, 2).size(), 2u);
  // Audio is queued whatever the backlog: far more than the loopback buffers hold.
  std::vector<MediaPacket> audio;
  auto frame = std::make_shared<const std::string>(256 * 1024, 'a');
  for (uint32_t i = 0; i < 128; ++i) audio.push_back(MediaPacket{PacketKind::AudioFrame, false, i, frame});
  fan_out(*session, audio);

  const std::vector<std::string> expected = {
      R"({"message":"The server did not answer.","service":"youtube","state":"retry"})",
      R"({"message":"Connecting again","service":"youtube","state":"connecting"})",
      R"({"message":"","service":"youtube","state":"live"})",
  };
  EXPECT_EQ(live_events(*shell, 3), expected);
  EXPECT_EQ(d.queued_bytes->load(), 0u) << "the waits and the new connection empty the queue";
  release = true;
  session->stop = true;
  EXPECT_EQ(live_events(*shell, 1), std::vector<std::string>{R"({"message":"","service":"youtube","state":"stopped"})"});
  ASSERT_TRUE(server.wait_scripts_done());
  core->runtime->stop();
}

}  // namespace
