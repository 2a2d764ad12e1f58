// Listening: the model files and their download, loading the recogniser, decoding sound, the corpus.
#include <cstring>

#include "commands/blocking.h"
#include "commands/commands.h"
#include "speech/corpus.h"
#include "speech/decode.h"
#include "speech/model_download.h"
#include "speech/model_files.h"
#include "speech/recogniser.h"
#include "state/core.h"

using nlohmann::json;

namespace {

// The variant's alternative decides, not the JSON's own type: a plain string is a failure message
// and is thrown, while a json value that happens to hold a string is still a result.
Reply answer(std::variant<json, std::string> outcome) {
  if (auto* message = std::get_if<std::string>(&outcome)) throw CommandError(*message);
  return json_reply(std::get<json>(outcome));
}

}  // namespace

Reply cmd_auto_status(Core& core, const Args&) {
  // Counts what is still to be fetched; 0 is what makes the answer "ready".
  const uint64_t download_bytes = missing_bytes(core.data_dir, core.endpoints.model_files);
  bool loaded;
  {
    // Held only for the look at the pointer, so the reply is built without it.
    std::lock_guard lock(model_slot().mutex);
    loaded = model_slot().model != nullptr;
  }
  return json_reply({{"busy", download_busy.load()}, {"downloadBytes", download_bytes}, {"loaded", loaded},
                     {"ready", download_bytes == 0}});
}

Reply cmd_auto_download(Core& core, const Args&) {
  // The task keeps the shared state alive for its whole run.
  core.runtime->spawn([held = core.shared_from_this()] { download_model(held); });
  // Answered as soon as the task is queued, so null does not mean the model has arrived;
  // cmd_auto_status reports the progress.
  return json_reply(nullptr);
}

Reply cmd_auto_cancel(Core&, const Args&) {
  // Only raises a flag and returns; it does not wait for the download to end.
  download_cancel = true;
  return json_reply(nullptr);
}

Reply cmd_auto_load(Core& core, const Args&) {
  return answer(run_blocking(core, [held = core.shared_from_this()] { return load_model(*held); }));
}

Reply cmd_auto_unload(Core&, const Args&) {
  {
    std::lock_guard lock(model_slot().mutex);
    model_slot().model.reset();
  }
  return json_reply(nullptr);
}

Reply cmd_auto_corpus(Core& core, const Args&) {
  json corpus = run_blocking(core, [held = core.shared_from_this()] {
    // Locked inside the blocking task, not before it, and held for the whole build, so other users
    // of this connection wait until the corpus is done.
    auto db = held->db.lock();
    try {
      return build_corpus(**db);
    } catch (const CorpusError& e) {
      throw CommandError(e.what());
    } catch (const DbError& e) {
      throw CommandError(e.what());
    }
  });
  return json_reply(corpus);
}

Reply cmd_auto_decode(Core& core, const Args& args) {
  if (!args.has_bytes()) throw CommandError("No audio was sent.");
  const Bytes& body = args.bytes();
  // Each sample takes 4 bytes: 16,000 bytes give 4,000 samples, and 6 bytes are refused. An empty
  // body passes and gives no samples.
  if (body.size() % 4 != 0 || body.size() > kMaxAudioBytes) throw CommandError("That audio is not the expected size.");
  std::vector<float> samples(body.size() / 4);
  static_assert(std::endian::native == std::endian::little);  // the body is little-endian floats
  // Copied rather than cast, because the body's bytes need not be aligned for floats. The empty
  // case is skipped because data() may then be null, which memcpy does not allow even for a length
  // of 0.
  if (!body.empty()) std::memcpy(samples.data(), body.data(), body.size());
  // The lambda is mutable so that the samples can be moved on to decode_audio instead of being
  // copied.
  return answer(run_blocking(core, [samples = std::move(samples)]() mutable { return decode_audio(std::move(samples)); }));
}
