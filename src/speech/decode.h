#pragma once
// Speech inference: one window of sound through the loaded model, reduced to letters by greedy CTC.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

inline constexpr size_t kMaxAudioBytes = 2'560'000;  // 40 s of 32-bit samples at 16 kHz

// {frames, inferMs, pieces, times}, or a message. Holds the model slot for the whole call.
std::variant<nlohmann::json, std::string> decode_audio(std::vector<float> samples);

// Greedy CTC over `frames` rows of `classes` scores: a class held over frames gives one piece at its first
// frame; the last class is the blank. Ties go to the lower class; a NaN never wins over index 0.
struct Pieces {
  std::vector<std::string> pieces;
  std::vector<double> times;
};
Pieces greedy_ctc(const float* scores, uint64_t frames, uint64_t classes, const std::vector<std::string>& letters,
                  double seconds_per_frame);
