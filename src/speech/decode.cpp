/*
 * Runs sound samples through the loaded model and turns the scores into letters with start times.
 * decode_audio locks the model slot, wraps the samples and their count as input tensors, runs the
 * session, checks both outputs and passes the score rows to greedy_ctc. Runtime errors come back
 * as text, and Values frees the tensors on each return.
 */
#include "speech/decode.h"

#include <onnxruntime_c_api.h>

#include <chrono>
#include <cmath>

#include "speech/recogniser.h"

using nlohmann::json;

Pieces greedy_ctc(const float* scores, uint64_t frames, uint64_t classes, const std::vector<std::string>& letters,
                  double seconds_per_frame) {
  Pieces out;
  const uint64_t blank = classes - 1;
  // Matches no class index, so the first frame is never taken for a repeat.
  uint64_t prev = UINT64_MAX;  // no class
  for (uint64_t f = 0; f < frames; ++f) {
    const float* row = scores + f * classes;
    uint64_t best = 0;
    for (uint64_t i = 1; i < classes; ++i) {
      if (row[i] > row[best]) best = i;
    }
    if (best == prev) continue;
    // Set before the blank is skipped, so that a blank separates two equal letters: a, a, blank, a
    // gives two pieces, at frames 0 and 3, which at 0.04 s per frame are 0 and 0.12 s.
    prev = best;
    if (classes > 0 && best == blank) continue;
    // A class without a letter still gives an empty piece, so pieces and times keep the same
    // length.
    out.pieces.push_back(best < letters.size() ? letters[best] : std::string());
    out.times.push_back(double(f) * seconds_per_frame);
  }
  return out;
}

namespace {

// JSON has no way to write NaN or infinity.
json finite_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Owns the values of one run and releases them on every path.
struct Values {
  const OrtApi* api;
  std::vector<OrtValue*> items;
  ~Values() {
    for (auto* v : items) {
      if (v) api->ReleaseValue(v);
    }
  }
};

}  // namespace

std::variant<json, std::string> decode_audio(std::vector<float> samples) {
  ModelSlot& slot = model_slot();
  // The model below is a reference into the slot, so the lock must be held until greedy_ctc has
  // finished with the letters.
  std::lock_guard lock(slot.mutex);
  if (!slot.model) return std::string("The listening model is not loaded.");
  const LoadedModel& model = *slot.model;
  const OrtApi* api = model.api;
  // A null status means success and gives no message. Otherwise the text is copied out first,
  // because releasing the status frees it.
  auto fail = [&](OrtStatus* status) -> std::optional<std::string> {
    if (!status) return std::nullopt;
    std::string message = "Listening failed: " + std::string(api->GetErrorMessage(status));
    api->ReleaseStatus(status);
    return message;
  };

  const auto start = std::chrono::steady_clock::now();
  const int64_t n = int64_t(samples.size());
  // Gives an empty recording a valid address to point at; its tensor has length 0.
  float empty = 0;
  Values in{api, {nullptr, nullptr}}, out{api, {nullptr, nullptr}};
  OrtMemoryInfo* memory = nullptr;
  if (auto e = fail(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory))) return *e;
  const int64_t audio_shape[2] = {1, n};
  const int64_t len_shape[1] = {1};
  int64_t audio_len = n;
  // The tensors use the caller's memory without copying it, so samples and audio_len must stay
  // alive and unmoved until the run is over.
  std::optional<std::string> e =
      fail(api->CreateTensorWithDataAsOrtValue(memory, n ? samples.data() : &empty, size_t(n) * sizeof(float),
                                               audio_shape, 2, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in.items[0]));
  if (!e) {
    e = fail(api->CreateTensorWithDataAsOrtValue(memory, &audio_len, sizeof audio_len, len_shape, 1,
                                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &in.items[1]));
  }
  api->ReleaseMemoryInfo(memory);
  if (e) return *e;
  const char* input_names[2] = {"audio", "audio_len"};
  const char* output_names[2] = {"log_probs", "out_len"};
  // The output slots go in as null, which makes the runtime allocate the tensors; Values releases
  // them.
  if (auto e = fail(api->Run(model.session, nullptr, input_names, in.items.data(), 2, output_names, 2, out.items.data()))) {
    return *e;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double infer_ms = std::chrono::duration<double, std::milli>(elapsed).count();

  // The shape and data of one output, checked for the element type this system reads.
  struct Tensor {
    std::vector<int64_t> dims;
    uint64_t count = 0;
    void* data = nullptr;
  };
  auto read = [&](OrtValue* value, ONNXTensorElementDataType type, const char* name) -> std::variant<Tensor, std::string> {
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (auto e = fail(api->GetTensorTypeAndShape(value, &info))) return *e;
    ONNXTensorElementDataType got;
    size_t rank = 0, count = 0;
    Tensor t;
    std::optional<std::string> err = fail(api->GetTensorElementType(info, &got));
    if (!err) err = fail(api->GetDimensionsCount(info, &rank));
    if (!err) {
      t.dims.resize(rank);
      err = fail(api->GetDimensions(info, t.dims.data(), rank));
    }
    if (!err) err = fail(api->GetTensorShapeElementCount(info, &count));
    // Released before the error is looked at, so a failed query does not leak it.
    api->ReleaseTensorTypeAndShapeInfo(info);
    if (err) return *err;
    // The data is read through a cast later, so a different element type has to stop here.
    if (got != type) return "Listening failed: the output " + std::string(name) + " is not of the expected type";
    t.count = count;
    if (count > 0) {
      if (auto e = fail(api->GetTensorMutableData(value, &t.data))) return *e;
    }
    return t;
  };
  auto log_probs = read(out.items[0], ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, "log_probs");
  if (auto* m = std::get_if<std::string>(&log_probs)) return *m;
  auto out_len = read(out.items[1], ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, "out_len");
  if (auto* m = std::get_if<std::string>(&out_len)) return *m;
  const Tensor& scores = std::get<Tensor>(log_probs);
  const Tensor& lengths = std::get<Tensor>(out_len);
  if (scores.dims.size() < 3) return std::string("Listening failed: the output log_probs has fewer than three dimensions");
  if (lengths.count == 0) return std::string("Listening failed: the output out_len is empty");

  const uint64_t classes = uint64_t(std::max<int64_t>(scores.dims[2], 0));
  const int64_t valid = std::max<int64_t>(static_cast<const int64_t*>(lengths.data)[0], 0);
  // The reported length is capped by the rows the buffer really holds: 3000 scores of 30 classes
  // allow 100 frames even if out_len says 120. The inner max avoids dividing by zero.
  const uint64_t frames = std::min<uint64_t>(uint64_t(valid), scores.count / std::max<uint64_t>(classes, 1));
  // Spreads the sound evenly over the frames: 32000 samples are 2 s, so 50 frames give 0.04 s
  // each.
  const double seconds_per_frame = frames > 0 ? (double(n) / 16000.0) / double(frames) : 0.04;
  Pieces pieces = greedy_ctc(static_cast<const float*>(scores.data), frames, classes, model.letters, seconds_per_frame);

  json times = json::array();
  for (double t : pieces.times) times.push_back(finite_or_null(t));
  return json{{"frames", frames}, {"inferMs", finite_or_null(infer_ms)}, {"pieces", std::move(pieces.pieces)},
              {"times", std::move(times)}};
}
