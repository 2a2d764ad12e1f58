// The prepared-statement cache never evicts or hands out twice a statement that is still being stepped.
#include <gtest/gtest.h>

#include "db/database.h"
#include "support.h"

namespace {

TEST(StatementCache, StatementsInUseSurviveEvictionAndReuse) {
  TempDir dir;
  auto db = Db::open(dir.path / "gurbani.db");
  db->exec("INSERT INTO meta(k,v) VALUES ('a','1'),('b','2'),('c','3')");

  auto outer = db->query("SELECT k FROM meta ORDER BY k");
  ASSERT_TRUE(outer.step());
  EXPECT_EQ(outer.text(0), "a");
  {
    // The same text again while the first is mid-way: an independent statement.
    auto inner = db->query("SELECT k FROM meta ORDER BY k");
    ASSERT_TRUE(inner.step());
    EXPECT_EQ(inner.text(0), "a");
  }
  // More distinct texts than the cache holds: the busy statement must not be finalized.
  for (int i = 0; i < 40; ++i) {
    auto q = db->query("SELECT " + std::to_string(i));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.int64(0), i);
  }
  ASSERT_TRUE(outer.step());
  EXPECT_EQ(outer.text(0), "b");
  ASSERT_TRUE(outer.step());
  EXPECT_EQ(outer.text(0), "c");
  EXPECT_FALSE(outer.step());
}

}  // namespace
