#pragma once
// The recogniser runtime (ONNX Runtime through its C interface, loaded at run time) and the loaded model.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

struct Core;
struct OrtApi;
struct OrtEnv;
struct OrtSession;

// The runtime installed with the program, and the digest it must have.
std::filesystem::path installed_recogniser_library();
extern const char* const kRecogniserLibrarySha256;

// The started runtime: its function table and its one environment, kept until the process ends.
struct Recogniser {
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
};

struct LoadedModel {
  const OrtApi* api = nullptr;
  OrtSession* session = nullptr;  // released when the LoadedModel is dropped
  std::vector<std::string> letters;  // exactly 256: the text of each model class
  uint64_t threads = 0;

  LoadedModel() = default;
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;
  ~LoadedModel();
};

// The process-wide slot of the loaded model. Held for a whole load and a whole decode.
struct ModelSlot {
  std::mutex mutex;
  std::unique_ptr<LoadedModel> model;
};
ModelSlot& model_slot();

// Loads the model into the slot (once; a loaded slot answers at once): {"threads": n} or a message.
std::variant<nlohmann::json, std::string> load_model(Core& core);

// Intra-op threads for this machine: 4 with 8 or more logical processors, else 2.
uint64_t recogniser_threads();
