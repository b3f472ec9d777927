// The reader against a real PostgreSQL fed by two stations at once.
#include <cmath>
#include <map>

#include "historian_fixture.h"
#include "vantor/historian/reader.h"

using namespace historian_test;
using vantor::historian::Bucket;
using vantor::historian::HistorianReader;
using vantor::historian::HistorianSink;
using vantor::historian::Series;

namespace {

// A value from -50 to 50 that jumps around from one index to the next.
double wave(int i) { return (i * 37) % 101 - 50; }

}  // namespace

TEST(HistorianReader, ListsStationsAndItemsAndDecimatesPerColumn) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir dir;
  // Two stations sending at the same time; one item of text only.
  constexpr int kCount = 1000;
  {
    HistorianSink a(testConfig(server.conninfo(), dir.file("a.db"), "station-a"));
    HistorianSink b(testConfig(server.conninfo(), dir.file("b.db"), "station-b"));
    std::string error;
    ASSERT_TRUE(a.start(error)) << error;
    ASSERT_TRUE(b.start(error)) << error;
    auto namesA = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"wave", "label"});
    auto namesB = itemNames(3);
    for (int i = 0; i < kCount; ++i) {
      // Half a millisecond off the grid, so no value sits on a column's edge.
      vantor::historian::Measurement m;
      // Measurement i is at kStartUs + i ms + 500 µs.
      m.microseconds = kStartUs + i * 1000 + 500;
      m.items = namesA;
      m.values = {std::to_string(wave(i)), "text"};
      a.push(std::move(m));
      b.push(measurement(i, namesB));
    }
    // The sinks are destroyed at the end of the block, after everything they were given has been
    // sent.
    ASSERT_TRUE(a.waitSent(60'000)) << a.statusText();
    ASSERT_TRUE(b.waitSent(60'000)) << b.statusText();
  }

  HistorianReader reader(server.conninfo(), 10'000);
  std::vector<Series> series;
  ASSERT_TRUE(reader.series(series)) << reader.error();
  // Series come back ordered by station, then by item.
  const std::vector<Series> all = {{"station-a", "label"},
                                   {"station-a", "wave"},
                                   {"station-b", "item0"},
                                   {"station-b", "item1"},
                                   {"station-b", "item2"}};
  EXPECT_EQ(series, all);

  const Series waveSeries{"station-a", "wave"};
  std::int64_t first = 0, last = 0;
  ASSERT_TRUE(reader.span(waveSeries, first, last)) << reader.error();
  EXPECT_EQ(first, kStartUs + 500);
  EXPECT_EQ(last, kStartUs + (kCount - 1) * 1000 + 500);
  // An item with only text values has no span. Reporting that is not an error, so error() stays
  // empty.
  EXPECT_FALSE(reader.span({"station-a", "label"}, first, last));
  EXPECT_EQ(reader.error(), "");

  std::vector<vantor::historian::Point> points;
  // The range starts at measurement 10, and five points are asked for: measurements 10 to 14.
  ASSERT_TRUE(reader.values(waveSeries, kStartUs + 10'000, kStartUs + 20'000, 5, points)) << reader.error();
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[0].microseconds, kStartUs + 10'500);
  EXPECT_EQ(points[4].value, wave(14));

  const std::int64_t from = kStartUs, to = kStartUs + kCount * 1000;
  for (int columns : {1, 7, 100, 1000, 3000}) {
    SCOPED_TRACE(columns);
    std::map<int, Bucket> expected;
    for (int i = 0; i < kCount; ++i) {
      // The column comes from the point's place in the range. With 7 columns, i = 142 gives
      // floor(142.5×7/1000) = 0 and i = 143 gives 1. With 3000 columns there are more columns than
      // points, so only filled columns come back.
      const int column = static_cast<int>(std::floor((i + 0.5) * columns / kCount));
      auto [it, fresh] = expected.try_emplace(column);
      Bucket& b = it->second;
      const double v = wave(i);
      if (fresh) {
        b.column = column;
        b.min = b.max = b.first = v;
        b.firstUs = kStartUs + i * 1000 + 500;
      }
      b.min = std::min(b.min, v);
      b.max = std::max(b.max, v);
      b.last = v;
      b.lastUs = kStartUs + i * 1000 + 500;
      ++b.count;
    }
    std::vector<Bucket> got;
    ASSERT_TRUE(reader.decimate(waveSeries, from, to, columns, got)) << reader.error();
    ASSERT_EQ(got.size(), expected.size());
    for (const Bucket& g : got) {
      const Bucket& e = expected.at(g.column);
      EXPECT_EQ(std::make_tuple(g.min, g.max, g.first, g.last, g.firstUs, g.lastUs, g.count),
                std::make_tuple(e.min, e.max, e.first, e.last, e.firstUs, e.lastUs, e.count))
          << "column " << g.column;
    }
  }
  // Zooming in asks for the visible range only.
  std::vector<Bucket> zoomed;
  // The range covers measurements 100 to 109 with 10 columns, one point each. Column 3 holds
  // measurement 103.
  ASSERT_TRUE(reader.decimate(waveSeries, kStartUs + 100'000, kStartUs + 110'000, 10, zoomed)) << reader.error();
  ASSERT_EQ(zoomed.size(), 10u);
  EXPECT_EQ(zoomed[3].first, wave(103));
  EXPECT_EQ(zoomed[3].count, 1);
}

TEST(HistorianReader, SaysWhyWhenTheServerCannotBeReached) {
  HistorianReader reader(deadServer(), 2000);
  std::vector<Series> series;
  EXPECT_FALSE(reader.series(series));
  EXPECT_NE(reader.error(), "");
  // The password given in the connection string must not appear in the error text.
  HistorianReader withPassword("host=127.0.0.1 password=Secret-77", 2000);
  EXPECT_FALSE(withPassword.series(series));
  EXPECT_EQ(withPassword.error().find("Secret-77"), std::string::npos);
}
