// The trend window's historian source without a window: what it reads for
// a range, how a zoom's rows replace the overview's, and its times.
#include <cmath>
#include <ctime>

#include "historian_fixture.h"
#include "scoped_env.h"
#include "vantor/engine/historian_trend.h"

using namespace historian_test;

TEST(HistorianTrend, ReadsItemsOnOneTimeLineDecimatedOrWhole) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir dir;
  constexpr int kCount = 2000;
  {
    // "odd" has a value at every other measurement only: between its points
    // the rows of "all" get it from the straight line between them.
    vantor::historian::HistorianSink sink(testConfig(server.conninfo(), dir.file("s.db"), "局"));
    std::string error;
    ASSERT_TRUE(sink.start(error)) << error;
    auto both = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"all", "odd"});
    for (int i = 0; i < kCount; ++i) {
      vantor::historian::Measurement m;
      m.microseconds = kStartUs + i * 1000;
      m.items = both;
      m.values = {std::to_string(i % 100), i % 2 ? std::to_string(i) : "-"};
      sink.push(std::move(m));
    }
    ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
  }
  std::atomic<bool> cancel{false};
  vantor::HistorianTrendRequest r;
  r.server = server.conninfo();
  r.station = "局";
  r.items = {"all", "odd"};

  // Few columns: decimated, the extremes kept.
  r.columns = 50;
  auto d = vantor::loadHistorianTrend(r, cancel);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.history.columns(), 2);
  EXPECT_LE(d.history.size(), 2u * 4 * 50);
  double lo = 1e9, hi = -1e9;
  for (std::size_t i = 0; i < d.history.size(); ++i) {
    lo = std::min(lo, d.history.y(0, i));
    hi = std::max(hi, d.history.y(0, i));
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 99);

  // Columns enough for every value: read whole, "odd" straight between its points.
  r.columns = 1000;
  auto w = vantor::loadHistorianTrend(r, cancel);
  ASSERT_EQ(w.error, "");
  ASSERT_EQ(w.history.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(w.history.y(0, 250), 50);
  EXPECT_EQ(w.history.y(1, 251), 251);
  EXPECT_EQ(w.history.y(1, 250), 250);                   // between 249 and 251
  EXPECT_TRUE(vantor::trend::isGap(w.history.y(1, 0)));  // before its first point
  EXPECT_NEAR(w.history.x(1) - w.history.x(0), 0.001, 1e-6);

  // A zoom's rows replace the overview's in their range only.
  const double x0 = w.history.x(500), x1 = w.history.x(600);
  r.fromUs = kStartUs + 500'000;
  r.toUs = kStartUs + 600'000;
  auto z = vantor::loadHistorianTrend(r, cancel);
  ASSERT_EQ(z.history.size(), 100u);
  auto merged = vantor::mergeDetail(d.history, z.history, x0, x1);
  EXPECT_EQ(merged.lowerBound(x1) - merged.lowerBound(x0), 100u);
  EXPECT_EQ(merged.size(), d.history.size() - (d.history.lowerBound(x1) - d.history.lowerBound(x0)) + 100);

  // Nothing stored for an item: a column of gaps; no server: said.
  r.items = {"none"};
  r.fromUs = r.toUs = 0;
  auto none = vantor::loadHistorianTrend(r, cancel);
  EXPECT_EQ(none.error, "");
  EXPECT_EQ(none.history.columns(), 1);
  EXPECT_EQ(none.history.size(), 0u);
  r.server = deadServer();
  EXPECT_NE(vantor::loadHistorianTrend(r, cancel).error, "");
}

TEST(HistorianTrend, TimesAreTheTrendsWallClock) {
  for (const char* zone : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0"}) {
    ScopedEnv tz("TZ", zone);
    tzset();
    const std::int64_t us = kStartUs + 123'000;  // 2026-01-01 00:00:00.123 UTC
    const double s = vantor::trendSeconds(us);
    const double offset = std::string(zone) == "UTC0" ? 0 : std::string(zone) == "JST-9" ? 9 * 3600 : -5 * 3600;
    EXPECT_DOUBLE_EQ(s, 1767225600.123 + offset) << zone;
    EXPECT_EQ(vantor::utcMicroseconds(s), us) << zone;
  }
  tzset();
}
