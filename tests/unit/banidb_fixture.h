#pragma once
// BaniDB tests: the loopback stand-in serving the small corpus's BaniDB answers, and a core that reaches it.
#include <filesystem>
#include <memory>

#include "banidb/client.h"
#include "download/banidb_stages.h"
#include "packs_fixture.h"

inline std::filesystem::path small_corpus() { return std::filesystem::path(TEST_CORPUS_DIR) / "small"; }

class BanidbTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(small_corpus() / "banidb" / "sources.json"))
        << "the small test corpus is missing: run the corpus_small test first";
    server = std::make_unique<DataServer>(root.path, small_corpus() / "banidb");
  }
  std::unique_ptr<PackCore> core_with(uint32_t per_minute = 1000, double wait_scale = 0.01) {
    return std::make_unique<PackCore>(server->banidb_endpoints(per_minute, wait_scale));
  }
  // The names the stand-in saw, in order.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& r : server->requests()) out.push_back(r["name"]);
    return out;
  }
  // Milliseconds between consecutive requests.
  std::vector<double> gaps() {
    nlohmann::json log = server->requests();
    std::vector<double> out;
    for (size_t i = 1; i < log.size(); ++i) out.push_back(log[i]["at"].get<double>() - log[i - 1]["at"].get<double>());
    return out;
  }

  TempDir root;
  std::unique_ptr<DataServer> server;
};
