#pragma once
// A started core on a fresh data folder, with a few stored lines, commands called through the dispatcher
// and every emitted event captured.
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "commands/dispatch.h"
#include "db/sequences.h"
#include "db/verse_store.h"
#include "state/core.h"
#include "support.h"

class DisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_shared<TestShell>(home.path);
    core = init_state(shell, StartOptions{});
    shell->take_events();
  }
  void TearDown() override { core->runtime->stop(); }

  Reply call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    std::promise<Reply> done;
    Call c{name, std::move(args), {}, [&](Reply r) { done.set_value(std::move(r)); }};
    EXPECT_TRUE(dispatch_command(core, std::move(c))) << name;
    return done.get_future().get();
  }
  // The answer of a call that must succeed.
  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    Reply r = call(name, std::move(args));
    EXPECT_TRUE(r.ok) << name << ": " << r.text;
    return r.ok ? nlohmann::json::parse(r.text) : nlohmann::json();
  }

  // The texts of the `state` events emitted since the last look; fails on any other event.
  std::vector<std::string> states() {
    std::vector<std::string> texts;
    for (auto& [event, payload] : shell->take_events()) {
      EXPECT_EQ(event, "state");
      texts.push_back(payload);
    }
    return texts;
  }
  nlohmann::json only_state() {
    auto texts = states();
    EXPECT_EQ(texts.size(), 1u);
    return texts.empty() ? nlohmann::json() : nlohmann::json::parse(texts.back());
  }

  void store(int64_t id, const std::string& book, int64_t page, int64_t line, int64_t shabad, const std::string& uni) {
    auto db = core->db.lock();
    store_verse(**db, {{"id", id}, {"page", page}, {"line", line}, {"shabadId", shabad}, {"uni", uni}}, book, true);
  }
  void exec(const std::string& sql) {
    auto db = core->db.lock();
    (*db)->exec(sql);
  }
  int64_t count(const std::string& sql) {
    auto db = core->db.lock();
    auto q = (*db)->query(sql);
    return q.step() ? q.int64(0) : -1;
  }
  LiveLine live() { return *core->live.lock(); }

  TempDir home;
  std::shared_ptr<TestShell> shell;
  std::shared_ptr<Core> core;
};
