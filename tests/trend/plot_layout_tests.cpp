// The plot's layout without a display, in a font of 10-pixel lines where
// every character is 6 pixels wide, so that every number can be worked out
// by hand (the working is in the comments).
#include <gtest/gtest.h>

#include "vantor/trend/plot_layout.h"

using namespace vantor::trend;

namespace {

struct FixedMeasure final : TextMeasure {
  int height() const override { return 10; }
  int width(std::string_view text) const override {
    int chars = 0;
    for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return 6 * chars;
  }
};

// Ranges that stay as given, remembering the widths asked for.
struct Ranges {
  std::vector<YRange> lanes;
  std::vector<int> asked;
  LaneRanges fn() {
    return [this](int width) {
      asked.push_back(width);
      return lanes;
    };
  }
};

std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> out;
  for (const auto& t : ticks) out.push_back(t.label);
  return out;
}

}  // namespace

TEST(TrendLayout, SharedAxisLegendLabelsAndRowAxis) {
  const FixedMeasure m;
  PlotRequest r;
  r.area = {0, 0, 400, 300};
  r.series = 2;
  r.names = {"ab", "電圧温度"};
  r.rowNumbers = true;
  r.anyRows = true;
  r.x0 = 0;
  r.x1 = 100;
  Ranges ranges{{{0, 1000}}, {}};
  const PlotLayout l = layoutPlot(r, m, ranges.fn());

  // Legend: swatch 18 + 4 + the name; entries 14 apart from x = 6, lines of
  // 10 + 4 from y = 6.
  ASSERT_EQ(l.legend.size(), 2u);
  EXPECT_EQ(l.legend[0].box, (PixelRect{6, 6, 34, 14}));
  EXPECT_EQ(l.legend[1].box, (PixelRect{54, 6, 46, 14}));
  EXPECT_EQ(l.legendHeight, 14 + 6);
  // First guess of the left margin: 6 + "-0000.0" (42) + 6 = 54; right edge
  // 399 - 6 - "00:00" / 2 (15) = 378. The labels "0" ... "1000" take 24:
  // left 6 + 24 + 6 = 36, and the ranges are asked again for that width.
  EXPECT_EQ(ranges.asked, (std::vector<int>{378 - 54, 378 - 36}));
  EXPECT_EQ(l.labelWidth, 24);
  // Top 6 + 20 + 6; under the lane one line of labels (rows) + 6 + 4 = 20:
  // height 299 - 20 - 32.
  EXPECT_EQ(l.plot, (PixelRect{36, 32, 342, 247}));
  ASSERT_EQ(l.lanes.size(), 1u);
  const LaneLayout& lane = l.lanes[0];
  EXPECT_EQ(lane.rect, l.plot);
  EXPECT_FALSE(lane.named);
  // Ticks at least max(10 x 1.6, 247 / 5) = 49.4 apart: every 200.
  EXPECT_EQ(labels(lane.ticks), (std::vector<std::string>{"0", "200", "400", "600", "800", "1000"}));
  // 200 sits at 279 - 200 / 1000 x 247 = 229.6; its label is centred on it.
  EXPECT_EQ(lane.tickY[1], 230);
  EXPECT_EQ(lane.tickBox[1], (PixelRect{6, 225, 24, 10}));
  EXPECT_EQ(lane.tickY[0], 279);

  // Row numbers at least "000000" + 24 = 60 apart over 342 pixels: every 20.
  ASSERT_EQ(l.xTicks.size(), 6u);
  EXPECT_EQ(l.xTicks[1].tick.label, "20");
  EXPECT_EQ(l.xTicks[1].x, 104);  // 36 + 20 / 100 x 342 = 104.4
  EXPECT_EQ(l.xTicks[1].label, (PixelRect{98, 278 + 4, 13, 10}));
  EXPECT_EQ(l.xTicks[5].x, 378);
  EXPECT_EQ(l.xTicks[5].label, (PixelRect{369, 282, 19, 10}));
  EXPECT_TRUE(l.rowCaption);
  EXPECT_EQ(l.rowCaptionBox, (PixelRect{6, 282, 24, 10}));

  // Drawn again with the labels' width known: the ranges are asked once.
  r.lastLabelWidth = l.labelWidth;
  Ranges again{{{0, 1000}}, {}};
  EXPECT_EQ(layoutPlot(r, m, again.fn()).plot, l.plot);
  EXPECT_EQ(again.asked, (std::vector<int>{342}));
}

TEST(TrendLayout, LanesOfTheirOwnAndLabelsKeptInsideThePicture) {
  const FixedMeasure m;
  PlotRequest r;
  r.series = 3;
  r.names = {"a", "b", "c"};
  r.perItemAxis = true;
  r.anyRows = false;  // no rows: no time to label
  r.lastLabelWidth = 18;
  const struct {
    int height;
    int laneHeight;
    bool named;
  } cases[] = {
      // Top 6 + 20 (one legend line) + 6 = 32; two lines of labels under the
      // lanes: 2 x 10 + 6 + 4 = 30. 119 - 30 - 32 = 57, less two gaps of
      // 10 / 2 + 2 = 7, in three: 14. A name box 2 below the lane's top and
      // 10 high fits in 14.
      {120, 14, true},
      // 89 - 62 = 27; (27 - 14) / 3 = 4: no room for the name.
      {90, 4, false},
  };
  for (const auto& c : cases) {
    r.area = {0, 0, 300, c.height};
    Ranges ranges{{{0, 10}, {-5, 5}, {100, 200}}, {}};
    const PlotLayout l = layoutPlot(r, m, ranges.fn());
    ASSERT_EQ(l.lanes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const LaneLayout& lane = l.lanes[static_cast<std::size_t>(i)];
      EXPECT_EQ(lane.rect.top(), 32 + i * (c.laneHeight + 7)) << c.height;
      EXPECT_EQ(lane.rect.height, c.laneHeight) << c.height;
      EXPECT_EQ(lane.range.lo, ranges.lanes[static_cast<std::size_t>(i)].lo);
      EXPECT_EQ(lane.named, c.named) << c.height;
      EXPECT_EQ(lane.nameBox, (PixelRect{lane.rect.left() + 4, lane.rect.top() + 2, 14, 10}));
    }
    EXPECT_EQ(l.plot.top(), 32);
    EXPECT_TRUE(l.xTicks.empty());
    EXPECT_FALSE(l.rowCaption);
  }

  // A label that would run past the picture's edge is moved inside it, 2
  // pixels from the edge. Rows 0 to 1,000,000 in a plot from 6 + "0.0" (18)
  // + 6 = 30 to 199 - 6 - 15 = 178: a tick every 500,000 ("000000" + 24 =
  // 60 pixels at least); "1000000" (42 wide) at 178 would end at 199.
  r.series = 1;
  r.names = {"a"};
  r.area = {0, 0, 200, 200};
  r.rowNumbers = true;
  r.anyRows = true;
  r.x0 = 0;
  r.x1 = 1'000'000;
  Ranges ranges{{{0, 1}}, {}};
  const PlotLayout l = layoutPlot(r, m, ranges.fn());
  EXPECT_EQ(l.plot, (PixelRect{30, 32, 148, 147}));
  ASSERT_EQ(l.xTicks.size(), 3u);
  EXPECT_EQ(l.xTicks[0].label, (PixelRect{27, 182, 7, 10}));  // "0" at 30, as it is
  EXPECT_EQ(l.xTicks[2].x, 178);
  EXPECT_EQ(l.xTicks[2].label, (PixelRect{199 - 2 - 42, 182, 43, 10}));
}

TEST(TrendLayout, CursorBoxBesideTheCursorInsideThePlot) {
  const FixedMeasure m;
  PlotLayout l;
  l.plot = {36, 32, 342, 247};  // right: 377
  const std::vector<std::string> lines = {"行 25", "ab  576"};
  // The widest line 7 x 6 = 42, + 2 x 6 + 14 = 68 wide; 2 lines + 12 high.
  const struct {
    double px;
    std::vector<std::string> lines;
    PixelRect box;
  } cases[] = {
      {100, lines, {110, 38, 68, 32}},                  // right of it
      {350, lines, {272, 38, 68, 32}},                  // 360 + 68 runs past 377: left of it
      {60, {std::string(50, 'x')}, {36, 38, 326, 22}},  // too wide either way: at the plot's left
  };
  for (const auto& c : cases) EXPECT_EQ(cursorBox(l, c.px, c.lines, m), c.box) << c.px;
}
