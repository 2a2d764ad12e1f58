#pragma once
// How a download run, or one of its stages, ended.
#include <string>

struct RunOutcome {
  enum class Result { Finished, Cancelled, Failed } result = Result::Finished;
  std::string error;  // Failed

  static RunOutcome finished() { return {}; }
  static RunOutcome cancelled() { return {Result::Cancelled, {}}; }
  static RunOutcome failed(std::string text) { return {Result::Failed, std::move(text)}; }
};
