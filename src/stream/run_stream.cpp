/*
 * Keeps one service streaming until its session is stopped. start_stream_run spawns run_stream on
 * a strand; it connects under a deadline, hands the connection to Connected, and after a failure
 * or loss waits and tries again. Connected sends packets from the run's queue, reads what the
 * server says and looks at the stop flag, all from one loop. The queue and byte counters in
 * StreamRun are shared with the outside, so whatever takes a packet off the queue must also
 * subtract its length from queued_bytes.
 */
#include "stream/run_stream.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <random>

#include "state/core.h"

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using Bell = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The run's waits, shortened together by tests.
struct Waits {
  Clock::duration attempt, short_wait, long_wait, drain, tick;
};

// The attempt limit has its own scale, so tests can shorten the pauses without also shortening the
// time to connect. With wait_scale 0.1 the 3000 ms wait becomes 300 ms and the tick 25 ms.
Waits waits_for(const Endpoints& e) {
  auto scaled = [](double ms, double scale) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms * scale));
  };
  return {scaled(15000, e.limit_scale), scaled(3000, e.wait_scale), scaled(8000, e.wait_scale),
          scaled(200, e.wait_scale), scaled(250, e.wait_scale)};
}

// Throws away all that is queued and keeps queued_bytes in step with it.
void drain(StreamRun& run) {
  while (auto p = run.queue->pop()) run.queued_bytes->fetch_sub(p->length());
}

asio::awaitable<void> sleep_for(Clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(kTuple);
}

// Completes once the session is stopped; looks every `period`.
asio::awaitable<void> until_stopped(const StreamSession& session, Clock::duration period) {
  while (!session.stop.load()) co_await sleep_for(period);
}

// Thrown to unwind from any depth when the run is stopped; run() catches it and gives no reason,
// which tells run_stream not to reconnect.
struct Stopped {};

std::string delete_stream_payload(uint32_t stream_id) {
  AmfBytes v = amf0_concat({amf0_string("deleteStream"), amf0_number(0), amf0_null(), amf0_number(stream_id)});
  return std::string(v.begin(), v.end());
}

// The connected loop's state that outlives a pending read or tick after the connection ends.
struct LoopState {
  // The bell holds one ring. More rings before the loop wakes are dropped without loss, because
  // the loop looks at the queue and both flags again on each pass.
  explicit LoopState(asio::any_io_executor ex) : tick(ex), bell(std::make_shared<Bell>(ex, 1)) {}
  std::array<char, 4096> buf{};
  bool read_ready = false;
  boost::system::error_code read_ec;
  size_t read_n = 0;
  bool tick_ready = true;  // the first tick fires at once
  Clock::time_point next_tick = Clock::now();
  asio::steady_timer tick;
  std::shared_ptr<Bell> bell;
  void ring() { bell->try_send(boost::system::error_code{}); }
};

class Connected {
 public:
  Connected(StreamRun& run, RtmpConnection conn, const Waits& waits)
      : run_(run), conn_(std::move(conn)), waits_(waits) {}

  // Answers the reason the connection ended, or none when the run stopped.
  asio::awaitable<std::optional<std::string>> run() {
    auto ex = co_await asio::this_coro::executor;
    state_ = std::make_shared<LoopState>(ex);
    std::optional<std::string> reason;
    try {
      co_await start();
      // The queue outlives this connection, so its wake callback holds only a weak pointer; a call
      // that comes late finds nothing to ring. Packets queued before this point need no ring,
      // since the loop looks at the queue before it first waits.
      std::weak_ptr<LoopState> weak = state_;
      run_.queue->set_wake([weak] {
        if (auto s = weak.lock()) s->ring();
      });
      start_read(ex);
      co_await loop(ex);
    } catch (const RtmpError& e) {
      reason = e.what();
    } catch (const Stopped&) {
    }
    // Reached for a lost connection and for a stop alike. Cancelling the tick and closing the
    // stream complete the pending handlers, which touch only the state they share ownership of,
    // not this object.
    run_.queue->set_wake(nullptr);
    state_->tick.cancel();
    conn_.stream->close();
    co_return reason;
  }

 private:
  asio::awaitable<void> start() {
    // What was queued before the server accepted the stream is out of date by now.
    drain(run_);
    emit_live_event(*run_.core, run_.service, "live", "");
    std::shared_ptr<const std::string> video, audio;
    {
      // Only the pointers are copied under the lock; it must not be held across the sends below,
      // which can suspend.
      std::lock_guard lock(run_.session->config_mutex);
      video = run_.session->video_config;
      audio = run_.session->audio_config;
    }
    if (video) co_await guarded([&] { return send_video_config(conn_, *video); });
    if (audio) co_await guarded([&] { return send_audio_config(conn_, *audio); });
    // Set even when there was no configuration to send, so the first video frame on a new
    // connection is always a key frame.
    conn_.video_started = false;
  }

  // A write the network holds up does not hold up the stop: it is given up at the next look at the flag.
  // A server that takes nothing for as long as an attempt may last has stopped answering: the connection
  // ends, so the queue (audio is always queued) is emptied by the waits instead of growing without end.
  template <class Write>
  asio::awaitable<void> guarded(Write write) {
    // The failure is returned as a value because the || operator waits for one branch to succeed:
    // an exception would count as a failed branch, and the race would go on until the stop or the
    // time limit.
    auto attempt = [&]() -> asio::awaitable<std::optional<std::string>> {
      try {
        co_await write();
      } catch (const RtmpError& e) {
        co_return std::string(e.what());
      }
      co_return std::nullopt;
    };
    asio::steady_timer stalled(co_await asio::this_coro::executor, waits_.attempt);
    auto result = co_await (attempt() || until_stopped(*run_.session, waits_.tick) ||
                            stalled.async_wait(asio::use_awaitable));
    // The second and third results have the same empty type, so only the index tells a stop from a
    // stalled write.
    if (result.index() == 1) throw Stopped{};
    if (result.index() == 2) throw RtmpError("The server did not answer.");
    if (auto failed = std::get<0>(result)) throw RtmpError(*failed);
  }

  // Only one read may be pending, as each fills the same buffer. The loop therefore starts the
  // next one after take_server_input has copied the bytes out. The handler owns the state and the
  // stream, so both outlive the read.
  void start_read(asio::any_io_executor ex) {
    auto state = state_;
    auto stream = conn_.stream;
    stream->async_read_some(asio::buffer(state->buf), asio::bind_executor(ex, [state, stream](auto ec, size_t n) {
                              state->read_ready = true;
                              state->read_ec = ec;
                              state->read_n = n;
                              state->ring();
                            }));
  }

  void arm_tick(asio::any_io_executor ex) {
    auto state = state_;
    // Counted from the last due time, not from now, so ticks do not drift: 0, 250, 500 ms. After a
    // long write the overdue ticks fire at once until they have caught up.
    state->next_tick += waits_.tick;
    state->tick.expires_at(state->next_tick);
    state->tick.async_wait(asio::bind_executor(ex, [state](auto ec) {
      if (ec) return;
      state->tick_ready = true;
      state->ring();
    }));
  }

  asio::awaitable<void> loop(asio::any_io_executor ex) {
    std::minstd_rand random(std::random_device{}());
    for (;;) {
      bool handled = false;
      // A random starting point keeps a queue that is never empty from starving the stop check and
      // the server's input. With first = 2 the order is read, queue, tick. One source is served
      // per pass, then the order is drawn again.
      unsigned first = random() % 3;
      for (unsigned k = 0; k < 3 && !handled; ++k) {
        switch ((first + k) % 3) {
          case 0:
            if (auto packet = run_.queue->pop()) {
              handled = true;
              co_await send_packet(*packet);
            }
            break;
          case 1:
            if (state_->tick_ready) {
              handled = true;
              state_->tick_ready = false;
              if (run_.session->stop.load()) {
                co_await stop();
                throw Stopped{};
              }
              arm_tick(ex);
            }
            break;
          default:
            if (state_->read_ready) {
              handled = true;
              state_->read_ready = false;
              co_await take_server_input();
              start_read(ex);
            }
        }
      }
      if (!handled) co_await state_->bell->async_receive(kTuple);
    }
  }

  asio::awaitable<void> send_packet(const MediaPacket& p) {
    // Subtracted as soon as the packet has left the queue, so the count stays right when the frame
    // is skipped or the write fails. sent_bytes grows only after a completed write.
    run_.queued_bytes->fetch_sub(p.length());
    const std::string& payload = *p.payload;
    switch (p.kind) {
      case PacketKind::VideoConfig: co_await guarded([&] { return send_video_config(conn_, payload); }); break;
      case PacketKind::AudioConfig: co_await guarded([&] { return send_audio_config(conn_, payload); }); break;
      case PacketKind::VideoFrame: {
        // Frames that depend on a key frame this connection never got cannot be decoded, so they
        // are dropped until one comes.
        if (!conn_.video_started && !p.key) co_return;
        conn_.video_started = true;
        // The explicit length of 5 keeps the zero bytes, at which a plain C string would end.
        std::string body(p.key ? "\x17\x01\x00\x00\x00" : "\x27\x01\x00\x00\x00", 5);
        body += payload;
        co_await guarded([&] { return write_message(conn_, 6, kVideo, p.ts, conn_.stream_id, body); });
        break;
      }
      case PacketKind::AudioFrame: {
        std::string body("\xAF\x01", 2);
        body += payload;
        co_await guarded([&] { return write_message(conn_, 5, kAudio, p.ts, conn_.stream_id, body); });
        break;
      }
    }
    run_.sent_bytes->fetch_add(p.length());
  }

  asio::awaitable<void> take_server_input() {
    if (state_->read_ec || state_->read_n == 0)
      throw RtmpError(read_failure_text(state_->read_ec ? state_->read_ec : asio::error::eof));
    conn_.in.bytes_received += state_->read_n;
    conn_.in.read_buf.append(state_->buf.data(), state_->read_n);
    // One read can hold several messages or part of one; an incomplete message stays in conn_.in
    // for the next read.
    while (auto m = parse_chunk(conn_.in)) {
      if (m->type_id == kCommandAmf0) {
        auto values = amf0_decode_all(m->payload);
        if (values.size() < 4) continue;
        const Amf0Value* code = find_property(values[3], "code");
        const std::string* text = code ? amf0_as_string(*code) : nullptr;
        if (!text) continue;
        // Matches parts of the code, so "NetStream.Unpublish.Success" also ends the connection:
        // the server no longer takes the stream. Other statuses are ignored.
        for (const char* word : {"Fail", "Error", "Unpublish"})
          if (text->find(word) != std::string::npos) throw RtmpError(status_description(values).value_or(*text));
      } else {
        co_await guarded([&] { return answer_control(conn_, *m); });
      }
    }
    co_await guarded([&] { return send_acknowledgement_if_due(conn_); });
  }

  asio::awaitable<void> stop() {
    std::string body = delete_stream_payload(conn_.stream_id);
    // Errors are swallowed because the run is ending anyway; catching them also lets the race
    // below finish at once instead of running to the limit, which is 4 * 250 ms = 1 s unscaled.
    auto polite = [&]() -> asio::awaitable<void> {
      try {
        co_await write_message(conn_, 3, kCommandAmf0, 0, 0, body);
        co_await conn_.stream->shutdown();
      } catch (const RtmpError&) {
      }
    };
    // Bounded, so a server that stopped reading cannot keep the run from ending.
    asio::steady_timer limit(co_await asio::this_coro::executor, waits_.tick * 4);
    co_await (polite() || limit.async_wait(kTuple));
  }

  StreamRun& run_;
  RtmpConnection conn_;
  const Waits& waits_;
  std::shared_ptr<LoopState> state_;
};

// Takes the run by value: Connected and the emit lambda hold references to it, and this
// coroutine's frame keeps it alive for them.
asio::awaitable<void> run_stream(StreamRun run) {
  const Waits waits = waits_for(run.core->endpoints);
  // Messages may quote text from the server, which can repeat the stream key, so each passes
  // through redact_key first.
  auto emit = [&](const char* state, const std::string& message) {
    emit_live_event(*run.core, run.service, state, redact_key(message, run.key));
  };
  auto ex = co_await asio::this_coro::executor;
  uint32_t failures = 0;
  while (!run.session->stop.load()) {
    emit("connecting", failures > 0 ? "Connecting again" : "");
    asio::steady_timer deadline(ex, waits.attempt);
    auto attempt = co_await (connect_publish(run.target, run.key, run.meta) || deadline.async_wait(asio::use_awaitable));
    // The outcomes side by side: the connection, connect_publish's failure, or the deadline.
    std::string reason = "The server did not answer.";
    if (auto* text = std::get_if<std::string>(&attempt)) {
      reason = *text;
    } else if (auto* conn = std::get_if<RtmpConnection>(&attempt)) {
      // An accepted connection clears the count, so a loss after it begins again with the short
      // wait.
      failures = 0;
      Connected live(run, std::move(*conn), waits);
      auto lost = co_await live.run();
      if (!lost) break;
      reason = *lost;
    }
    emit("retry", reason);

    ++failures;
    // The first and second failures in a row wait 3 s, the third and later ones 8 s, before
    // scaling.
    auto until = Clock::now() + (failures < 3 ? waits.short_wait : waits.long_wait);
    while (Clock::now() < until && !run.session->stop.load()) {
      // Packets keep coming while there is no connection; emptying the queue every 200 ms keeps it
      // from growing.
      drain(run);
      co_await sleep_for(waits.drain);
    }
  }
  emit("stopped", "");
  run.queue->close();
}

}  // namespace

std::string redact_key(std::string text, const std::string& key) {
  // An empty key would be found at every position, and the loop would insert stars without end.
  if (key.empty()) return text;
  // The search goes on after the three stars just written, so a key that itself contains "*"
  // cannot match its own replacement for ever.
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3)) text.replace(at, key.size(), "***");
  return text;
}

void start_stream_run(StreamRun run) {
  // The strand runs the coroutine and its handlers one at a time, though the workers may be
  // several threads; this is why the flags in LoopState need no lock.
  auto strand = asio::make_strand(run.core->runtime->workers);
  asio::co_spawn(strand, run_stream(std::move(run)), asio::detached);
}
