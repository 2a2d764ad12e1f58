// Going live: the stream keys, starting and stopping the publishing runs, the packets from the go-live view
// and the pictures it puts in the bar. All seven run at once on the UI thread and never wait for the network.
#include "commands/commands.h"
#include "media/media.h"
#include "state/core.h"
#include "stream/fan_out.h"
#include "stream/key_vault.h"
#include "stream/keys.h"
#include "stream/run_stream.h"

namespace {

// 33,554,432 bytes, passed to the reader as its limit.
constexpr size_t kLiveMediaLimit = 32u << 20;

// Hands out a shared reference taken under the lock. The caller can then work without the lock,
// and the session stays alive even if the slot is cleared meanwhile.
std::shared_ptr<StreamSession> current_session() {
  auto& slot = stream_slot();
  std::lock_guard lock(slot.mutex);
  return slot.session;
}

// One destination that has passed the checks in cmd_live_start, with the address and key its run
// will need.
struct Planned {
  std::string service;
  std::string address;
  std::string key;
};

}  // namespace

Reply cmd_live_keys(Core& core, const Args&) {
  return text_reply(loaded_keys_json(load_keys(core.data_dir, process_key_vault())));
}

Reply cmd_live_save_keys(Core& core, const Args& args) {
  Keys keys = args.record<Keys>("keys", read_keys);
  try {
    save_keys(core.data_dir, std::move(keys), process_key_vault());
  } catch (const std::runtime_error& e) {
    throw CommandError(e.what());
  }
  return json_reply(nullptr);
}

Reply cmd_live_start(Core& core, const Args& args) {
  auto services = args.text_list("services");
  Meta meta = args.record<Meta>("meta", read_meta);
  if (current_session()) throw CommandError("Already live. Stop first.");
  LoadedKeys loaded = load_keys(core.data_dir, process_key_vault());
  // Keys that could not be read stop the start here, instead of showing up below as empty ones.
  if (loaded.unread) throw CommandError(kKeysUnread);
  const Keys& keys = loaded.keys;
  // Every service is checked before a session exists or a run begins. Asking for both services
  // with an empty Facebook key therefore starts neither, rather than leaving YouTube running
  // alone.
  std::vector<Planned> planned;
  for (const std::string& service : services) {
    // One flag picks the key, the address and the name in the message, so the three cannot
    // disagree; a name other than the two known ones has already been refused before the key is
    // chosen.
    bool youtube = service == "youtube";
    if (!youtube && service != "facebook") throw CommandError("Unknown service.");
    const std::string& key = youtube ? keys.youtube : keys.facebook;
    if (key.empty())
      throw CommandError(std::string("The ") + (youtube ? "YouTube" : "Facebook") + " stream key is empty.");
    planned.push_back({service, youtube ? core.endpoints.youtube_ingest : core.endpoints.facebook_ingest, key});
  }
  // Reached with no plan only when the list of services was empty.
  if (planned.empty()) throw CommandError("Tick YouTube or Facebook first.");

  auto session = std::make_shared<StreamSession>();
  session->limit = congestion_limit(meta);
  // Filled in the order of planned, because the loop below pairs the two by index. The vector is
  // complete before any run starts, so it does not grow while runs are being set up.
  for (const auto& p : planned) session->destinations.push_back(StreamDestination{.service = p.service});
  {
    auto& slot = stream_slot();
    std::lock_guard lock(slot.mutex);
    // The session goes into the slot before the first run starts, so pushes, status and stop can
    // find it from then on.
    slot.session = session;
  }
  for (size_t i = 0; i < planned.size(); ++i) {
    // The run is given the destination's own queue and counters. The counters are held by pointer,
    // so cmd_live_status reads the same numbers the run works with.
    const StreamDestination& d = session->destinations[i];
    start_stream_run(StreamRun{
        .core = core.shared_from_this(),
        .session = session,
        .service = planned[i].service,
        .target = PublishTarget{planned[i].address, core.endpoints.extra_ca_file, core.runtime->blocking.get_executor()},
        .key = planned[i].key,
        .queue = d.queue,
        .queued_bytes = d.queued_bytes,
        .sent_bytes = d.sent_bytes,
        .meta = meta,
    });
  }
  return json_reply(nullptr);
}

Reply cmd_live_push(Core&, const Args& args) {
  if (!args.has_bytes()) throw CommandError("No video was sent.");
  auto session = current_session();
  if (!session) throw CommandError("Not live.");
  // The whole body is parsed before anything is passed on: one refusal means that no packet of
  // this push reaches a destination.
  auto parsed = parse_media_packets(args.bytes());
  if (auto* refusal = std::get_if<std::string>(&parsed)) throw CommandError(*refusal);
  fan_out(*session, std::get<std::vector<MediaPacket>>(parsed));
  return json_reply(nullptr);
}

Reply cmd_live_stop(Core&, const Args&) {
  auto& slot = stream_slot();
  std::lock_guard lock(slot.mutex);
  // The flag must be raised before the slot lets go of the session. The runs hold their own
  // references, so the reset does not end them; the flag is what tells them to stop. With no
  // session this does nothing and still answers null.
  if (slot.session) slot.session->stop.store(true);
  slot.session.reset();
  return json_reply(nullptr);
}

Reply cmd_live_status(Core&, const Args&) {
  auto& slot = stream_slot();
  std::lock_guard lock(slot.mutex);
  // When not live the answer has only this field, without seconds or dests.
  if (!slot.session) return json_reply({{"live", false}});
  const StreamSession& s = *slot.session;
  nlohmann::json dests = nlohmann::json::array();
  for (const auto& d : s.destinations) {
    dests.push_back({{"service", d.service},
                     {"queuedBytes", d.queued_bytes->load()},
                     {"droppedFrames", d.dropped_frames->load()},
                     {"sentBytes", d.sent_bytes->load()}});
  }
  // Measured on the steady clock, so a change of the system time does not disturb it. Part seconds
  // are cut off: 59.9 s is reported as 59.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s.started);
  return json_reply({{"live", true}, {"seconds", seconds.count()}, {"dests", dests}});
}

Reply cmd_live_media(Core& core, const Args& args) {
  std::string name = args.text("name");
  // Two dots in a row are refused anywhere in the name, on top of the media name check, before it
  // is joined to the folder.
  if (!is_media_name(name) || name.find("..") != std::string::npos) throw CommandError("Bad file name.");
  auto read = read_media_limited(core.data_dir / "media", name, kLiveMediaLimit);
  if (auto* failure = std::get_if<MediaReadFailure>(&read)) throw CommandError(failure->reason);
  const std::string& bytes = std::get<std::string>(read);
  Reply reply;
  // The picture goes back as raw bytes, not as JSON.
  reply.raw = Bytes(bytes.begin(), bytes.end());
  return reply;
}

// The camera's frames reach the live picture's worker only with the main window's GPU compositing, which the
// window starts without; the page asks for it before it opens a camera.
Reply cmd_live_compositing(Core& core, const Args&) {
  core.app->use_gpu_compositing();
  return json_reply(nullptr);
}
