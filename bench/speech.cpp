// Listening in the core, measured side by side in one run:
//  - auto_decode of 40 s of sound (2,560,000 bytes) with the tiny test model, through the dispatcher:
//    the whole call against the model's own inferMs (our overhead: copy, tensor, decode loop, JSON);
//  - the digest check of a 184 MB model file on the first load and from the cache on the next;
//  - auto_corpus's build on the whole corpus: time and answer size.
//
//   bench-speech [models-dir] [verses.jsonl]
// Defaults: build/test-models (tests/lib/make-models.py writes it) and the whole test corpus.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "commands/command.h"
#include "commands/dispatch.h"
#include "db/database.h"
#include "db/verse_store.h"
#include "speech/corpus.h"
#include "speech/model_files.h"
#include "base/sha256.h"
#include "state/core.h"

#include "quiet_shell.h"

using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// A file that can't be opened gives an empty string, which bench_decode takes as the sign that the
// model is missing.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string sha_of(const std::string& bytes) {
  Sha256 d;
  d.add(bytes.data(), bytes.size());
  return d.hex();
}

// Runs one command through the dispatcher and blocks until its reply arrives. The callback must
// fire exactly once: without it get() waits forever, and a second set_value throws.
Reply call(const std::shared_ptr<Core>& core, const std::string& name, std::variant<json, Bytes> payload) {
  std::promise<Reply> done;
  Call c{name, std::move(payload), {}, [&done](Reply r) { done.set_value(std::move(r)); }};
  dispatch_command(core, std::move(c));
  return done.get_future().get();
}

// Sorts its own copy and takes the element at p times the count, cut to a whole index and capped
// at the last: of 200 values, 0.5 picks index 100 and 0.95 index 190. The list must not be empty.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Sets up a data folder holding the tiny model, loads it through auto_load, then sends the same
// sound 200 times. Each round yields two times, the whole call as seen here and the inferMs the
// answer reports, and their medians give the overhead.
void bench_decode(const fs::path& work, const fs::path& models) {
  const std::string vocab = [] {
    json letters = json::array();
    for (int i = 0; i < 256; ++i) letters.push_back("L" + std::to_string(i));
    return letters.dump();
  }();
  const std::string model = file_text(models / "tiny.onnx");
  if (model.empty()) {
    std::fprintf(stderr, "%s is missing: run /usr/bin/python3 tests/lib/make-models.py %s\n", (models / "tiny.onnx").c_str(),
                 models.c_str());
    std::exit(1);
  }
  const fs::path data = work / "data";
  fs::create_directories(data / "auto");
  // Each temporary stream closes at the end of its statement, so both files are complete on disk
  // before the core starts.
  std::ofstream(data / "auto" / "edge-vocab.json", std::ios::binary) << vocab;
  std::ofstream(data / "auto" / "model.int8.onnx", std::ios::binary) << model;
  StartOptions options;
  // Sizes and digests come from the very bytes just written, so the listed files describe the test
  // model and its letter list.
  options.endpoints.model_files = {{"edge-vocab.json", "Letter list", vocab.size(), sha_of(vocab), std::nullopt},
                                   {"model.int8.onnx", "Kirtan listening model", model.size(), sha_of(model), std::nullopt}};
  auto core = init_state(std::make_shared<QuietShell>(data), options);
  Reply loaded = call(core, "auto_load", json::object());
  if (!loaded.ok) {
    std::fprintf(stderr, "auto_load: %s\n", loaded.text.c_str());
    std::exit(1);
  }

  // 2,560,000 bytes hold 640,000 four-byte floats. The fixed seed makes each run with the same
  // library send the same values.
  Bytes body(2'560'000);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> score(-10, 0);
  for (size_t i = 0; i < body.size(); i += 4) {
    const float f = score(rng);
    std::memcpy(&body[i], &f, 4);
  }
  std::vector<double> whole, infer;
  size_t pieces = 0;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    // body is copied into the payload here, after the clock has started, so the copy counts as
    // part of the whole call.
    Reply r = call(core, "auto_decode", body);
    // The time is taken before the reply is parsed, which keeps this program's own JSON reading
    // out of the measurement.
    whole.push_back(ms_since(start));
    if (!r.ok) {
      std::fprintf(stderr, "auto_decode: %s\n", r.text.c_str());
      std::exit(1);
    }
    json answer = json::parse(r.text);
    infer.push_back(answer["inferMs"].get<double>());
    pieces = answer["pieces"].size();
  }
  const double p50 = percentile(whole, 0.5), p95 = percentile(whole, 0.95);
  const double i50 = percentile(infer, 0.5), i95 = percentile(infer, 0.95);
  std::printf("auto_decode, 40 s of sound, tiny model, 200 calls (%zu pieces each)\n", pieces);
  std::printf("  whole call      p50 %8.2f ms   p95 %8.2f ms\n", p50, p95);
  std::printf("  inferMs         p50 %8.2f ms   p95 %8.2f ms\n", i50, i95);
  // The overhead is the difference of the two medians, not the median of the differences. The 1e-9
  // floor keeps the ratio from dividing by zero.
  std::printf("  our overhead    p50 %8.2f ms   (whole / inferMs %.1fx)\n", p50 - i50, p50 / std::max(i50, 1e-9));
  // 40 s is 40,000 ms, so a median call of 200 ms would print 0.00500.
  std::printf("  real-time factor of the whole call: %.5f (40 s of sound in %.2f ms)\n", p50 / 40000.0, p50);
  call(core, "auto_unload", json::object());
}

// Writes a large file, works out its digest independently, then times digest_fault twice on the
// unchanged file. The order matters: the first call must be the first check of this file for the
// second to show the effect of the cache.
void bench_digest(const fs::path& work) {
  const fs::path file = work / "big.onnx";
  {
    std::string chunk(1 << 20, '\0');
    std::mt19937 rng(1);
    for (auto& c : chunk) c = char(rng());
    std::ofstream out(file, std::ios::binary);
    // The same random 1 MiB chunk is repeated: 175 whole chunks, then a last piece of 810,419
    // bytes.
    for (uint64_t left = 184'311'219; left > 0;) {
      const size_t n = std::min<uint64_t>(left, chunk.size());
      out.write(chunk.data(), std::streamsize(n));
      left -= n;
    }
  }
  Sha256 d;
  {
    std::ifstream in(file, std::ios::binary);
    // The last read comes up short and fails the stream, but gcount still reports its bytes, so
    // the loop adds them before it ends.
    std::string buf(1 << 20, '\0');
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) d.add(buf.data(), size_t(in.gcount()));
  }
  const std::string sha = d.hex();
  auto start = Clock::now();
  const bool first_ok = !digest_fault(file, sha);
  const double first = ms_since(start);
  start = Clock::now();
  const bool second_ok = !digest_fault(file, sha);
  const double second = ms_since(start);
  std::printf("digest check of a 184,311,219-byte model file (%s)\n", first_ok && second_ok ? "matches" : "MISMATCH");
  // The size is in millions of bytes and the time in seconds: 100 ms would print 1843 MB/s.
  std::printf("  first load      %8.2f ms   (%.0f MB/s)\n", first, 184.311219 / (first / 1000));
  std::printf("  next load       %8.4f ms   (cached: %.0fx faster)\n", second, first / std::max(second, 1e-6));
  fs::remove(file);
}

void bench_corpus(const fs::path& work, const fs::path& verses) {
  std::ifstream in(verses);
  if (!in) {
    std::fprintf(stderr, "%s is missing (the corpus fixture of the test run builds it)\n", verses.c_str());
    std::exit(1);
  }
  auto db = Db::open(work / "gurbani.db");
  size_t lines = 0;
  {
    // All lines go in under one transaction, committed before the clock starts, so storing them is
    // not part of the build time.
    Transaction tx(*db);
    std::string line;
    while (std::getline(in, line)) {
      auto v = json::parse(line);
      store_verse(*db, v, v.at("src").get<std::string>(), true);
      ++lines;
    }
    tx.commit();
  }
  const auto start = Clock::now();
  const json corpus = build_corpus(*db);
  const double build = ms_since(start);
  // Building the JSON value and writing it as text are timed apart, since either could dominate.
  const auto text_start = Clock::now();
  const std::string text = json_text(corpus);
  const double write = ms_since(text_start);
  std::printf("auto_corpus on the whole corpus (%zu stored lines, %zu in the corpus, %zu shabad runs)\n", lines,
              corpus["ids"].size(), corpus["shabads"].size());
  std::printf("  build           %8.2f ms\n  JSON text       %8.2f ms\n  answer          %8.2f MB\n", build, write,
              double(text.size()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path models = argc > 1 ? fs::path(argv[1]) : fs::path(BINARY_DIR) / "test-models";
  const fs::path verses =
      argc > 2 ? fs::path(argv[2]) : fs::path(BINARY_DIR) / "test-corpus" / "full" / "packs" / "verses.jsonl";
  // mkdtemp replaces the X's in place, so the template has to be a writable string.
  std::string tmpl = (fs::temp_directory_path() / "mirevalt-bench-XXXXXX").string();
  const fs::path work = mkdtemp(tmpl.data());
  bench_decode(work, models);
  bench_digest(work);
  bench_corpus(work, verses);
  fs::remove_all(work);
}
