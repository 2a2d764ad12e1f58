/*
 * Turns the model files in the data folder into an open inference session, held in one
 * process-wide slot. load_model takes the slot's lock, checks that the files are there and match
 * the digests this build has, starts the runtime, opens the session and reads the letter list. The
 * slot is filled only at the end, so a failure on the way leaves it empty and a later call begins
 * again. Failures travel as message strings, the second alternative of each variant returned here.
 */
#include "speech/recogniser.h"

#include <dlfcn.h>
#include <onnxruntime_c_api.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "speech/model_files.h"
#include "state/core.h"

namespace fs = std::filesystem;
using nlohmann::json;

fs::path installed_recogniser_library() { return RECOGNISER_LIBRARY_PATH; }
const char* const kRecogniserLibrarySha256 = RECOGNISER_LIBRARY_SHA256;

namespace {

constexpr uint32_t kApiVersion = 23;
constexpr int kLeastMinor = 23;

std::string could_not_load(const std::string& e) {
  return "The recogniser could not start (" + e + "). Reinstalling Velkoran Rere usually fixes this.";
}

// Takes the message out of a failed status and releases it.
std::optional<std::string> failed(const OrtApi* api, OrtStatus* status) {
  // The C interface reports success as a null status. The message text belongs to the status, so
  // it is copied into a string before the release.
  if (!status) return std::nullopt;
  std::string message = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  return message;
}

std::variant<Recogniser, std::string> start_recogniser(const fs::path& library) {
  // The library runs with the operator's rights: only the copy installed with the program, unchanged, loads.
  if (auto fault = digest_fault(library, kRecogniserLibrarySha256)) return could_not_load(*fault);
  // dlopen runs the library's initialisers, so the digest check has to come before it. RTLD_NOW
  // makes an unresolved symbol fail here instead of at a later call.
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return could_not_load(::dlerror());
  using GetApiBase = const OrtApiBase* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(::dlsym(handle, "OrtGetApiBase"));
  if (!get_base) return could_not_load(library.string() + " does not export OrtGetApiBase");
  const OrtApiBase* base = get_base();
  const std::string version = base->GetVersionString();
  const size_t dot = version.find('.');
  int minor = -1;
  try {
    // For "1.23.0" the text after the first dot is "23.0"; stoi stops at the second dot and gives
    // 23. Without a dot `used` stays 0, and without a number after the dot stoi throws; both end
    // as -1, a malformed version.
    size_t used = 0;
    if (dot != std::string::npos) minor = std::stoi(version.substr(dot + 1), &used);
    if (used == 0) minor = -1;
  } catch (const std::exception&) {
    minor = -1;
  }
  if (minor < 0) return could_not_load(library.string() + " has a malformed version \"" + version + "\"");
  // "1.22.1" gives 22 and is refused here. "1.23.0" goes on to GetApi, which answers null for a
  // table version the library does not know.
  if (minor < kLeastMinor) {
    return could_not_load(library.string() + " is version " + version + "; at least 1.23 is needed");
  }
  const OrtApi* api = base->GetApi(kApiVersion);
  if (!api) return could_not_load(library.string() + " does not offer function table 23");

  Recogniser recogniser{api, nullptr};
  if (auto e = failed(api, api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "velkoran-live", &recogniser.env))) {
    return "The recogniser could not start: " + *e;
  }
  if (auto e = failed(api, api->EnableTelemetryEvents(recogniser.env))) return "The recogniser could not start: " + *e;
  return recogniser;
}

// Written once, under the slot's lock, by the first load that gets this far.
std::optional<std::variant<Recogniser, std::string>> recogniser_env;

std::variant<OrtSession*, std::string> open_session(const Recogniser& r, const fs::path& model, uint64_t threads) {
  const OrtApi* api = r.api;
  OrtSessionOptions* options = nullptr;
  auto fail = [&](OrtStatus* s) { return failed(api, s); };
  // `e` keeps the first failure: once it is set the later calls are skipped, so its message is not
  // overwritten and no session is created from half-set options.
  std::optional<std::string> e = fail(api->CreateSessionOptions(&options));
  if (!e) e = fail(api->SessionOptionsSetEpSelectionPolicy(options, OrtExecutionProviderDevicePolicy(5)));
  if (!e) e = fail(api->SetIntraOpNumThreads(options, int(threads)));
  if (!e) e = fail(api->SetInterOpNumThreads(options, 1));
  // With spinning off, idle worker threads sleep instead of busy-waiting for the next piece of
  // work.
  if (!e) e = fail(api->AddSessionConfigEntry(options, "session.intra_op.allow_spinning", "0"));
  if (!e) e = fail(api->AddSessionConfigEntry(options, "session.inter_op.allow_spinning", "0"));
  OrtSession* session = nullptr;
  if (!e) e = fail(api->CreateSession(r.env, model.c_str(), options, &session));
  // Reached on success and on failure alike; the null test covers a failed CreateSessionOptions.
  if (options) api->ReleaseSessionOptions(options);
  if (e) return "The listening model could not be opened: " + *e;
  return session;
}

// The letter list: a JSON array of exactly 256 strings.
std::variant<std::vector<std::string>, std::string> read_letters(const fs::path& file) {
  const std::string unreadable = "The listening model's letter list could not be read.";
  std::ifstream in(file, std::ios::binary);
  if (!in) return unreadable;
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed or empty text gives a discarded value and so the same
  // message as a file that cannot be opened.
  json value = json::parse(text.str(), nullptr, false);
  if (value.is_discarded() || !value.is_array()) return unreadable;
  std::vector<std::string> letters;
  for (const auto& item : value) {
    if (!item.is_string()) return unreadable;
    letters.push_back(item.get<std::string>());
  }
  if (letters.size() != 256) return std::string("The listening model's letter list is not the expected size.");
  return letters;
}

}  // namespace

LoadedModel::~LoadedModel() {
  if (session) api->ReleaseSession(session);
}

ModelSlot& model_slot() {
  static ModelSlot slot;
  return slot;
}

// 8 processors give 4 threads and 7 give 2; sysconf's -1, when it cannot tell, also gives 2.
uint64_t recogniser_threads() { return ::sysconf(_SC_NPROCESSORS_ONLN) >= 8 ? 4 : 2; }

std::variant<json, std::string> load_model(Core& core) {
  ModelSlot& slot = model_slot();
  // Held to the end, so a second caller waits and then finds the model in the slot instead of
  // opening another session. It also guards recogniser_env.
  std::lock_guard lock(slot.mutex);
  if (slot.model) return json{{"threads", slot.model->threads}};

  const fs::path dir = auto_dir(core.data_dir);
  const auto& files = core.endpoints.model_files;
  // Every file is looked for before the first is hashed, so an incomplete download is answered
  // without reading the large model through.
  for (const auto& f : files) {
    if (!model_file_present(core.data_dir, f)) return std::string("The listening model is not on this computer yet.");
  }
  // A file of the right length may still not be the one published; a changed file is hashed again. A file
  // this build has no digest for is taken by its length alone, and never removed.
  for (const auto& f : files) {
    if (has_digest(f) && digest_fault(dir / f.name, f.sha256)) {
      std::error_code ignored;
      fs::remove(dir / f.name, ignored);
      return "The listening model file " + f.name + " was damaged and has been removed. Start listening again to download it.";
    }
  }

  // A failed start is kept as well: later calls in this process get the same message without
  // another try.
  if (!recogniser_env) {
    recogniser_env = start_recogniser(core.recogniser_library.empty() ? installed_recogniser_library()
                                                                      : core.recogniser_library);
  }
  if (auto* message = std::get_if<std::string>(&*recogniser_env)) return *message;
  const Recogniser& recogniser = std::get<Recogniser>(*recogniser_env);

  const uint64_t threads = recogniser_threads();
  auto session = open_session(recogniser, dir / "model.int8.onnx", threads);
  if (auto* message = std::get_if<std::string>(&session)) return *message;

  auto model = std::make_unique<LoadedModel>();
  model->api = recogniser.api;
  model->session = std::get<OrtSession*>(session);
  model->threads = threads;
  auto letters = read_letters(dir / "edge-vocab.json");
  if (auto* message = std::get_if<std::string>(&letters)) return *message;  // the session goes with `model`
  model->letters = std::move(std::get<std::vector<std::string>>(letters));
  slot.model = std::move(model);
  return json{{"threads", threads}};
}
