// Fetching pack files and the update check against the loopback stand-in of the data server.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "db/verse_store.h"
#include "packs/pack_download.h"
#include "packs_fixture.h"

using nlohmann::json;

namespace {

// The server hands out files from `root`, can be told to misbehave for a given file, and logs its
// requests. Tests script the faults, run a download and then compare the result with the log and
// the events sent.
class PackDownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<DataServer>(root.path);
    write_file(root.path / "pack.gz", payload);
  }
  // `limit_scale` shrinks the time limits, so that a stall can be tested without the full wait.
  std::unique_ptr<PackCore> core_with(double limit_scale = 1.0) {
    Endpoints e = server->endpoints();
    e.limit_scale = limit_scale;
    return std::make_unique<PackCore>(e);
  }
  // Milliseconds between consecutive requests.
  std::vector<double> gaps() {
    // n requests give n - 1 gaps, so the result is empty for fewer than two.
    json log = server->requests();
    std::vector<double> out;
    for (size_t i = 1; i < log.size(); ++i) out.push_back(log[i]["at"].get<double>() - log[i - 1]["at"].get<double>());
    return out;
  }

  TempDir root;
  std::unique_ptr<DataServer> server;
  // 50003 bytes. The different ending makes a body that lost its tail stand out.
  const std::string payload = std::string(50000, 'p') + "end";
};

TEST_F(PackDownloadTest, ThreeAttemptsSpacedThenTheLastError) {
  auto pc = core_with();
  // A file's faults are used up one per request, in order. Three entries spoil all three attempts.
  server->faults({{"pack.gz", {{{"status", 404}}, {{"status", 404}}, {{"status", 404}}}}});
  Download d = download_pack_file(*pc->core, "pack.gz", "Banis", payload.size());
  EXPECT_EQ(d.result, Download::Result::Failed);
  EXPECT_EQ(d.error, server->base + "/pack.gz: 404 Not Found");
  auto spacing = gaps();
  ASSERT_EQ(spacing.size(), 2u);
  // The second pause is at least twice as long as the first. Only lower bounds are checked,
  // because a busy machine may take longer.
  EXPECT_GE(spacing[0], 8.0);
  EXPECT_GE(spacing[1], 16.0);
  EXPECT_TRUE(pc->sync_events().empty());
}

TEST_F(PackDownloadTest, AStallThenSuccess) {
  auto pc = core_with(0.0005);  // 600 s become 300 ms
  // Just one fault, so the second attempt gets the real file.
  server->faults({{"pack.gz", {{{"stall", true}}}}});
  Download d = download_pack_file(*pc->core, "pack.gz", "Banis", payload.size());
  ASSERT_EQ(d.result, Download::Result::Ok) << d.error;
  EXPECT_EQ(d.bytes, payload);
  EXPECT_EQ(server->requests().size(), 2u);
  auto events = pc->sync_events();
  ASSERT_FALSE(events.empty());
  // Progress counts whole KiB: 50003 / 1024 is 48.8, which gives 48 for both the total and the
  // end.
  EXPECT_EQ(events.back().dump(), R"({"done":48,"message":"Banis: downloading","phase":"book","total":48})");
}

TEST_F(PackDownloadTest, ACancelDuringTheBody) {
  auto pc = core_with();
  // At 1000 bytes every 20 ms the body takes about a second, so the cancel arrives while it is
  // still incomplete.
  server->faults({{"pack.gz", {{{"chunk", 1000}, {"everyMs", 20}}}}});
  Core& core = *pc->core;
  // Raises the cancel flag from within the shell's hook, in the middle of the download. One event
  // and one request in the log show that the download stops there and a cancel is not tried again.
  pc->shell->hook = [&core](const std::string&, const std::string&) { core.sync_cancel_flag = true; };
  Download d = download_pack_file(core, "pack.gz", "Sri Guru Granth Sahib Ji", payload.size());
  EXPECT_EQ(d.result, Download::Result::Cancelled);
  EXPECT_TRUE(d.bytes.empty());
  EXPECT_EQ(pc->sync_events().size(), 1u);
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(PackDownloadTest, AnOverLongBodyStopsAndIsDamaged) {
  auto pc = core_with();
  server->faults({{"pack.gz", {{{"extra", 200000}}}}});
  Download d = download_pack_file(*pc->core, "pack.gz", "Banis", payload.size());
  ASSERT_EQ(d.result, Download::Result::Ok) << d.error;
  // One byte beyond the expected size is kept, 50004 in all. That is enough to prove the body too
  // long without reading the other extra bytes. The download itself still reports Ok;
  // verify_pack_file is what turns it down.
  EXPECT_EQ(d.bytes.size(), payload.size() + 1);
  File entry{"pack.gz", payload.size(), sha256_hex(payload)};
  EXPECT_EQ(verify_pack_file(d.bytes, entry), "pack.gz arrived damaged");
  EXPECT_EQ(verify_pack_file(payload, entry), std::nullopt);
  auto events = pc->sync_events();
  ASSERT_FALSE(events.empty());
  // Progress does not run past the total, although more bytes than expected arrived.
  EXPECT_EQ(events.back()["done"], events.back()["total"]);
}

TEST_F(PackDownloadTest, ListFilesSendNoEventAndHaveACeiling) {
  auto pc = core_with();
  // With an expected size of 0 there is no total to report progress against, and the last argument
  // sets the ceiling.
  Download d = download_pack_file(*pc->core, "pack.gz", "List", 0, kManifestLimit);
  ASSERT_EQ(d.result, Download::Result::Ok);
  EXPECT_EQ(d.bytes, payload);
  EXPECT_TRUE(pc->sync_events().empty());

  // Clears the request log and any faults left over.
  server->reset();
  Download big = download_pack_file(*pc->core, "pack.gz", "List", 0, kSignatureLimit);
  EXPECT_EQ(big.result, Download::Result::Failed);
  EXPECT_EQ(big.error, server->base + "/pack.gz: the file is larger than 1024 bytes");

  Download cut = [&] {
    // All three attempts break off after 100 bytes. Only the start of the message is compared,
    // since the rest is the transport's own wording.
    server->faults({{"pack.gz", {{{"cut", 100}}, {{"cut", 100}}, {{"cut", 100}}}}});
    return download_pack_file(*pc->core, "pack.gz", "List", 0, kManifestLimit);
  }();
  EXPECT_EQ(cut.result, Download::Result::Failed);
  EXPECT_EQ(cut.error.rfind(server->base + "/pack.gz: ", 0), 0u) << cut.error;
}

// The update check: which books the server has more lines of than are stored.
class UpdateCheckTest : public PackDownloadTest {
 protected:
  void SetUp() override {
    PackDownloadTest::SetUp();
    Endpoints e = server->endpoints();
    // The test's public key has to be in the endpoints before the core is built, so that manifests
    // signed with `key` are accepted.
    e.pack_public_key = key.public_key();
    pc = std::make_unique<PackCore>(e);
  }
  void publish(const json& sources, uint32_t format = 1, bool sign = true) {
    json m = {{"format", format}, {"base", {{"file", "b"}, {"size", 1}, {"sha256", "x"}}}, {"sources", sources}};
    const std::string text = m.dump();
    write_file(root.path / "manifest.json", text);
    // The signature covers the exact text written above. With `sign` false a new key signs it,
    // which gives a well-formed signature from the wrong signer.
    write_file(root.path / "manifest.sig", (sign ? key.sign(text) : SigningKey().sign(text)) + "\n");
  }
  // `lines` stored lines of `book`, of which `in_banis` belong to a Bani.
  void store(const std::string& book, int first_id, int lines, int in_banis) {
    auto db = pc->core->db.lock();
    for (int i = 0; i < lines; ++i) {
      store_verse(**db, {{"id", first_id + i}, {"uni", "ਕ"}}, book, true);
      if (i < in_banis) (*db)->query("INSERT INTO bani_verses(bani_id,seq,verse_id) VALUES (1,?1,?1)").bind(1, int64_t(first_id + i)).run();
    }
  }
  // Expects an ok reply in every case, because a failed check shows as an empty list and not as an
  // error.
  json check() {
    Call call{"data_update_check", json::object(), {}, nullptr};
    Reply r = cmd_data_update_check(*pc->core, Args(call));
    EXPECT_TRUE(r.ok);
    return json::parse(r.text);
  }
  SigningKey key;
  std::unique_ptr<PackCore> pc;
};

TEST_F(UpdateCheckTest, OffersBooksWithMoreOnTheServer) {
  store("G", 1, 100, 30);
  store("D", 1000, 10, 0);
  store("S", 2000, 5, 5);  // only Bani lines: never offered
  auto entry = [](uint32_t verses) { return json{{"file", "f"}, {"size", 1}, {"sha256", "x"}, {"verses", verses}}; };
  const struct {
    json sources;
    // G has 100 stored lines, so 150 and 101 are offers and 100 is not. An entry without a verse
    // count and a book that is not stored give none. The last row comes back sorted by book,
    // without S.
    json offered;
  } cases[] = {
      {{{"G", entry(150)}}, {"G"}},
      {{{"G", entry(100)}}, json::array()},
      {{{"G", {{"file", "f"}, {"size", 1}, {"sha256", "x"}}}}, json::array()},
      {{{"N", entry(50)}}, json::array()},
      {{{"S", entry(50)}, {"G", entry(101)}, {"D", entry(11)}}, {"D", "G"}},
  };
  for (const auto& c : cases) {
    publish(c.sources);
    EXPECT_EQ(check(), c.offered) << c.sources.dump();
  }
}

TEST_F(UpdateCheckTest, AnyFaultGivesTheEmptyList) {
  store("G", 1, 100, 0);
  const json sources = {{"G", {{"file", "f"}, {"size", 1}, {"sha256", "x"}, {"verses", 500}}}};
  publish(sources);
  // Shows first that these sources do offer G, so each empty list below comes from the fault
  // introduced there.
  ASSERT_EQ(check(), json{"G"});

  publish(sources, 2);
  EXPECT_EQ(check(), json::array());
  publish(sources, 1, false);
  EXPECT_EQ(check(), json::array());
  publish(sources);
  // One failed request is enough. If the check tried again, the second request would get the good
  // manifest and G would be offered.
  server->faults({{"manifest.json", {{{"status", 500}}}}});
  EXPECT_EQ(check(), json::array());
  server->reset();
  // The added space leaves the JSON's meaning unchanged, but the signature no longer matches the
  // bytes.
  write_file(root.path / "manifest.json", read_file(root.path / "manifest.json") + " ");
  EXPECT_EQ(check(), json::array());

  server->reset();
  pc->core->sync_busy = true;
  EXPECT_EQ(check(), json::array());
  // While a sync is running, the check returns before it contacts the server.
  EXPECT_EQ(server->requests().size(), 0u);
}

TEST(UpdateCheck, WithoutTheServerTheListIsEmpty) {
  Endpoints e;
  e.data_server = "https://127.0.0.1:1/gurbani-data";
  PackCore pc(e);
  Call call{"data_update_check", json::object(), {}, nullptr};
  Reply r = cmd_data_update_check(*pc.core, Args(call));
  EXPECT_EQ(r.text, "[]");
}

}  // namespace
