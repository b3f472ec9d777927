/*
 * Checks the sheet's text form of drawn objects and the renderer built on it. Code lines are
 * numbered, comma-separated records whose coordinate fields are either fixed (f#n) or bound to an
 * item (aName#n). resolveShape turns a line into coordinates against an ItemTable, and
 * parseCodeLine turns it into kind, colour, fill and text fields. ObjectStore holds the lines with
 * names and a parsed cache, and it loads and writes file lines. Sheet::redraw walks the store to
 * emit canvas calls, flipping sheet y by subtracting it from the canvas height, and
 * RecordingCanvas captures those calls so they can be compared exactly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "recording_canvas.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"
#include "vantor/sheet/code_line.h"
#include "vantor/sheet/object_store.h"
#include "vantor/sheet/sheet.h"
#include "vantor/sheet/value_table.h"

using namespace vantor;
using vantor::test::CanvasCall;
using vantor::test::RecordingCanvas;

namespace {

// Adds an item row and its record with the given name, short name and value.
void addItem(ItemTable& t, const std::string& name, const std::string& value, const std::string& shortName = "") {
  // Ids run 1, 2 and so on in append order. The record is tab-separated: id, name, a fixed third
  // field, short name and value, then empty fields.
  const int id = t.size() + 1;
  t.append(ItemRecord::parse(std::to_string(id) + "\t" + name + "\t式\t" + shortName + "\t" + value + "\t\t\t\t"));
}

// A is row 0 and B is row 1, the names the Resolve cases bind to.
ItemTable itemsAB(const std::string& a, const std::string& b) {
  ItemTable t;
  addItem(t, "A", a);
  addItem(t, "B", b);
  return t;
}

}  // namespace

// ---------------------------------------------------------------- resolving

TEST(Resolve, BoundCoordinatesFollowTheirItems) {
  struct Case {
    const char* line;
    const char* a;
    const char* b;
    std::optional<std::array<double, 4>> want;
  };
  // Traced: case one gives 100 + 5.5 = 105.5 from the fixed X2. Case two gives 10 + 3 and 200 + 4.
  // Err3 has no leading number, so it adds 0 to X1's 50. 12.5V adds 12.5 to Y1's 20. With both Y
  // bound, 100 - 3 = 97 and 50 - 4 = 46. With A = 2, X2 = -10 + 2 = -8 and Y2 = 0 + 2 = 2.
  const Case cases[] = {
      // One bound X, its partner fixed: measured from the partner, offset unused.
      {"1,Line,aA#10,f#0,f#100,f#0,0", "5.5", "0", std::array<double, 4>{105.5, 0, 100, 0}},
      // Both X bound: value plus own offset.
      {"1,Line,aA#10,f#0,aB#200,f#0,0", "3", "4", std::array<double, 4>{13, 0, 204, 0}},
      // A missing item leaves the coordinate at its offset.
      {"1,Line,aZ#10,f#0,f#100,f#0,0", "3", "4", std::array<double, 4>{10, 0, 100, 0}},
      // X2 measured from X1; value texts count with their leading number.
      {"1,Line,f#50,f#0,aA#7,f#0,0", "Err3", "0", std::array<double, 4>{50, 0, 50, 0}},
      {"1,Box,f#0,f#20,f#10,aA#5,FF", "12.5V", "0", std::array<double, 4>{0, 20, 10, 32.5}},
      // Both Y bound: offset minus value; the value must be a number.
      {"1,Box,f#0,aA#100,f#10,aB#50,FF", "3", "4", std::array<double, 4>{0, 97, 10, 46}},
      {"1,Box,f#0,aA#100,f#10,aB#50,FF", "未計測", "4", std::nullopt},
      {"1,Box,f#0,aA#100,f#10,aB#50,FF", "3V", "4", std::nullopt},
      // Plain numbers are read as they stand; negative ones too.
      {"1,Line,10,20,-30,40.5,0", "0", "0", std::array<double, 4>{10, 20, -30, 40.5}},
      {"1,Line,f#-10,f#0,aA#-5,aA#0,0", "2", "0", std::array<double, 4>{-10, 0, -8, 2}},
      // Fields that are no numbers make the object undrawable.
      {"1,Line,f#x,f#0,f#100,f#0,0", "0", "0", std::nullopt},
      {"1,Line,aZ#x,f#0,f#100,f#0,0", "0", "0", std::nullopt},
      {"1,Line,f10,f#0,f#100,f#0,0", "0", "0", std::nullopt},
      {"1,Line,f#0,f#0,f#100,f#0,GG", "0", "0", std::nullopt},
      {"1,Line,f#0,f#0,f#100,f#0", "0", "0", std::nullopt},
      {"1,Text,12,Sans,0,1,2,t,x", "0", "0", std::nullopt},
  };
  for (const auto& c : cases) {
    ItemTable items = itemsAB(c.a, c.b);
    auto got = resolveShape(c.line, items);
    // resolveShape yields nothing for a field that is no number, for a missing colour field or for
    // a Text line, so presence is compared first.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.line << " A=" << c.a;
    if (got) {
      EXPECT_EQ(got->coords, *c.want) << c.line << " A=" << c.a;
    }
  }
}

TEST(Resolve, FillMarkerFormsAndColours) {
  struct Case {
    const char* line;
    bool drawable;
    bool filled;
    std::uint32_t colour;
  };
  // The fill marker is either its own last field or a -F suffix on the colour, in any letter case,
  // and the kind word is case-insensitive too. A marker with no colour before it leaves nothing to
  // read as a number.
  const Case cases[] = {
      {"4,BOX,f#0,f#0,f#10,f#10,FF,f", true, true, 0xFF},
      {"4,Box,f#0,f#0,f#10,f#10,FF-F", true, true, 0xFF},
      {"4,box,f#0,f#0,f#10,f#10,ff-F", true, true, 0xFF},
      {"4,Box,f#0,f#0,f#10,f#10,FF", true, false, 0xFF},
      {"4,Box,f#0,f#0,f#10,f#10,FF0000,F", true, true, 0xFF0000},
      // Four hex digits are a colour, not a 16-bit number: FFFF is yellow.
      {"4,Box,f#0,f#0,f#10,f#10,FFFF", true, false, 0xFFFF},
      {"4,Line,f#0,f#0,f#10,f#10,80000010", true, false, 0x80000010},
      // A Line has no fill marker: the joined colour is no number.
      {"4,Line,f#0,f#0,f#10,f#10,FF,F", false, false, 0},
      {"4,Box,f#0,f#0,f#10,f#10,-F", false, true, 0},
  };
  for (const auto& c : cases) {
    ParsedCodeLine p = parseCodeLine(c.line);
    EXPECT_EQ(p.drawable, c.drawable) << c.line;
    // Fill and colour are checked only for drawable lines.
    if (!c.drawable) continue;
    EXPECT_EQ(p.filled, c.filled) << c.line;
    EXPECT_EQ(p.colour, c.colour) << c.line;
  }
}

TEST(CodeLine, KindWordsAndTextFields) {
  EXPECT_EQ(kindOf("1,LINE,1,2,3,4,0"), ObjectKind::Line);
  EXPECT_EQ(kindOf("1,tExt,12"), ObjectKind::Text);
  EXPECT_EQ(kindOf("1,Circle,1,2"), ObjectKind::Other);
  EXPECT_EQ(kindOf(""), ObjectKind::Other);

  ParsedCodeLine t = parseCodeLine("5,Text,12,ＭＳ ゴシック,255,100,200,t,a,b");
  ASSERT_TRUE(t.drawable);
  EXPECT_EQ(t.fontName, "ＭＳ ゴシック");
  EXPECT_EQ(t.colour, 255u);
  EXPECT_EQ(t.text, "a");  // the text ends at the first comma
  EXPECT_FALSE(parseCodeLine("5,Text,x,Sans,0,1,2,t,a").drawable);
  EXPECT_FALSE(parseCodeLine("5,Text,12,Sans,0,1,2,t").drawable);
  // Text colours are signed decimal: 2^32 - 2147483632 = 2147483664 = 0x80000010 as an unsigned
  // 32-bit value.
  EXPECT_EQ(parseCodeLine("5,Text,12,Sans,-2147483632,1,2,t,a").colour, 0x80000010u);
}

// ---------------------------------------------------------------- building

TEST(CodeLine, BuildsTheForms) {
  // An empty item name writes a fixed field f#n, and another name writes a<name>#n. The name given
  // with the second coordinate here still comes out fixed as f#50.
  EXPECT_EQ(buildShapeLine(3, ObjectKind::Line, {{{"", 100}, {"固定", 50}, {"", 300}, {"", 50}}}, 0xFF, false),
            "3,Line,f#100,f#50,f#300,f#50,FF");
  EXPECT_EQ(buildShapeLine(4, ObjectKind::Box, {{{"", 0}, {"", 0}, {"温度", 12.5}, {"", 120}}}, 0xFF0000, true),
            "4,Box,f#0,f#0,a温度#12.5,f#120,FF0000,F");
  // 233.33333 is written with four decimals as 233.3333, and colour 0 as a bare 0 with no fill
  // field.
  EXPECT_EQ(buildShapeLine(4, ObjectKind::Box, {{{"", 0}, {"", 0}, {"", 233.33333}, {"", 0}}}, 0, false),
            "4,Box,f#0,f#0,f#233.3333,f#0,0");
  EXPECT_EQ(buildTextLine(5, 12, "ＭＳ ゴシック", 0, 100, 200, "i", "温度"),
            "5,Text,12,ＭＳ ゴシック,0,100,200,i,温度");
  EXPECT_EQ(buildTextLine(6, 9.5, "Sans", 255, 0.5, 0, "t", "x"), "6,Text,9.5,Sans,255,0.5,0,t,x");
  EXPECT_EQ(colourToHex(0xFFFFFF), "FFFFFF");
  EXPECT_EQ(colourToDecimal(0x80000010), "-2147483632");
  EXPECT_EQ(parseDecimalColour(colourToDecimal(0x80000010)), 0x80000010u);
  // Nine hex digits exceed 32 bits, so parsing yields nothing rather than a shortened colour.
  EXPECT_EQ(parseHexColour("1FFFFFFFF"), std::nullopt);
}

// ---------------------------------------------------------------- store

TEST(ObjectStore, NumbersFillTheSmallestGap) {
  struct Case {
    std::vector<int> numbers;
    int want;
  };
  // newNumber returns the least positive number not in use: {1,2,4} gives 3, {2,3} gives 1, an
  // empty store gives 1, and 1..3 added in any order gives 4.
  for (const auto& c : {Case{{1, 2, 4}, 3}, Case{{2, 3}, 1}, Case{{}, 1}, Case{{3, 1, 2}, 4}}) {
    ObjectStore s;
    for (int n : c.numbers) s.append("x", std::to_string(n) + ",Line,1,2,3,4,0");
    EXPECT_EQ(s.newNumber(), c.want);
  }
}

TEST(ObjectStore, LoadsFileLinesAfterExistingObjects) {
  ObjectStore s;
  s.append("kept", "2,Line,f#0,f#0,f#1,f#1,0");
  // A file line is a kind word, a space and the fields. Older lines separate point pairs with a
  // dash (10,20-30,40) and put the fill marker after one (FF-F); loading rewrites both as commas.
  int added = s.loadFileLines({
      "Line 10,20-30,40,FF",   // older notation
      "Box 10,20-30,40,FF-F",  // older notation with fill marker
      "",                      // no object
      "NoSpaceHere",           // cannot be split, skipped
      "Text 12,ＭＳ ゴシック,0,100,200,i,温度",
      "Box f#0,f#0,f#40,f#120,FF0000,F",
  });
  EXPECT_EQ(added, 4);
  // Loaded objects take the smallest free numbers. 2 is held, so they get 1, 3, 4 and 5, while
  // staying in load order after the kept object.
  ASSERT_EQ(s.upperBound(), 5);
  EXPECT_EQ(s.codeLine(1), "2,Line,f#0,f#0,f#1,f#1,0");
  EXPECT_EQ(s.codeLine(2), "1,Line,10,20,30,40,FF");
  EXPECT_EQ(s.codeLine(3), "3,Box,10,20,30,40,FF,F");
  EXPECT_EQ(s.codeLine(4), "4,Text,12,ＭＳ ゴシック,0,100,200,i,温度");
  EXPECT_EQ(s.codeLine(5), "5,Box,f#0,f#0,f#40,f#120,FF0000,F");
  // name takes a zero-based position and codeLine a one-based number, so name(1) is the first
  // loaded line, shown as its kind word and normalised fields without its number.
  EXPECT_EQ(s.name(1), "Line 10,20,30,40,FF");
  EXPECT_EQ(s.name(3), "Text 12,ＭＳ ゴシック,0,100,200,i,温度");

  // Loading one by one numbers the same way.
  ObjectStore one;
  one.append("kept", "2,Line,f#0,f#0,f#1,f#1,0");
  for (const char* l : {"Line 10,20-30,40,FF", "Box 10,20-30,40,FF-F"}) one.loadFileLine(l);
  EXPECT_EQ(one.codeLine(2), s.codeLine(2));
  EXPECT_EQ(one.codeLine(3), s.codeLine(3));

  // Writing drops each object's number and keeps store order, so loading numbers the objects
  // afresh by gaps.
  EXPECT_EQ(s.fileLines(), (std::vector<std::string>{
                               "Line f#0,f#0,f#1,f#1,0",
                               "Line 10,20,30,40,FF",
                               "Box 10,20,30,40,FF,F",
                               "Text 12,ＭＳ ゴシック,0,100,200,i,温度",
                               "Box f#0,f#0,f#40,f#120,FF0000,F",
                           }));
}

TEST(ObjectStore, NegativeCoordinatesAndDashedItemNamesSurviveSaveAndLoad) {
  ItemTable items;
  addItem(items, "Port-1", "30");
  ObjectStore s;
  // Port-1 and the negative offsets hold dashes that must not be taken for the older pair
  // separator when the saved lines are read back.
  s.append("a", "1,Line,f#-10,f#-20,aPort-1#5,f#-20,FF");
  s.append("b", "2,Box,aPort-1#-5,f#0,f#-40,aPort-1#0,FF-F");
  auto before1 = resolveShape(s.codeLine(1), items);
  auto before2 = resolveShape(s.codeLine(2), items);

  ObjectStore loaded;
  loaded.loadFileLines(s.fileLines());
  ASSERT_EQ(loaded.upperBound(), 2);
  EXPECT_EQ(loaded.codeLine(1), s.codeLine(1));
  EXPECT_EQ(loaded.codeLine(2), s.codeLine(2));
  auto after1 = resolveShape(loaded.codeLine(1), items);
  auto after2 = resolveShape(loaded.codeLine(2), items);
  ASSERT_TRUE(before1 && after1 && before2 && after2);
  // X2 is measured from X1: -10 + 30 = 20, and its own offset 5 goes unused.
  EXPECT_EQ(after1->coords, (std::array<double, 4>{-10, -20, 20, -20}));
  EXPECT_EQ(after2->coords, before2->coords);
  EXPECT_TRUE(after2->filled);
}

TEST(ObjectStore, RemoveAndParsedCacheFollowChanges) {
  ObjectStore s;
  for (int i = 1; i <= 3; ++i) s.append("o" + std::to_string(i), std::to_string(i) + ",Line,1,2,3,4,0");
  s.setSelected(1);
  s.remove(1);
  // After remove, the selection reads -1. codeLine(2) and name(1) both reach the object added
  // third.
  EXPECT_EQ(s.selected(), -1);
  ASSERT_EQ(s.upperBound(), 2);
  EXPECT_EQ(s.codeLine(2), "3,Line,1,2,3,4,0");
  EXPECT_EQ(s.name(1), "o3");

  EXPECT_EQ(s.parsed(1).kind, ObjectKind::Line);
  // setCodeLine must refresh the parsed cache, or parsed(1) would still report a Line.
  s.setCodeLine(1, "1,Text,12,Sans,0,1,2,t,x");
  EXPECT_EQ(s.parsed(1).kind, ObjectKind::Text);
  // Numbers out of range give an empty line and an Other kind.
  EXPECT_EQ(s.codeLine(0), "");
  EXPECT_EQ(s.parsed(7).kind, ObjectKind::Other);
}

// ---------------------------------------------------------------- renderer

TEST(Redraw, GridLinesAndLabels) {
  // Labels are printed at their text position: text height (12) above the
  // bottom edge for the vertical lines, 12 above the line for the
  // horizontal ones (the line labelled 0 lies on the bottom edge, the one
  // labelled 1000 1000 units higher).
  struct Case {
    double w, h;
    int vertical, horizontal;
    double verticalLabelY, label0Y, label1000Y;
  };
  // Width 1500 at 50-unit spacing gives lines at 0..1500, 31 of them, and heights 1000 and 1025
  // both give 0..1000, 21 of them. Labels sit at h - 12 = 988 or 1013, and the 1000 label sits at
  // h - 1000 - 12 = -12 or 13, so it can start off the surface.
  for (const auto& c : {Case{1500, 1000, 31, 21, 988, 988, -12}, Case{1500, 1025, 31, 21, 1013, 1013, 13}}) {
    RecordingCanvas canvas(c.w, c.h);
    Sheet sheet;
    sheet.redraw(canvas, ItemTable(), true);
    ASSERT_EQ(canvas.calls.front().op, CanvasCall::Clear);
    int v = 0, hz = 0;
    for (const auto& l : canvas.only(CanvasCall::Line)) {
      // Every grid line uses the button-shadow colour, and x1 == x2 marks a vertical one.
      EXPECT_EQ(l.colour, kButtonShadow);
      (l.x1 == l.x2 ? v : hz)++;
    }
    EXPECT_EQ(v, c.vertical);
    EXPECT_EQ(hz, c.horizontal);

    auto fonts = canvas.only(CanvasCall::Font);
    ASSERT_FALSE(fonts.empty());
    // The first font set is the 10-point label font.
    EXPECT_EQ(fonts[0].points, 10);

    auto labels = canvas.only(CanvasCall::Print);
    // There is one label per grid line: vertical labels first, then horizontal ones.
    ASSERT_EQ(labels.size(), static_cast<std::size_t>(c.vertical + c.horizontal));
    // Vertical labels sit at the bottom edge just right of their line.
    EXPECT_EQ(labels[1].text, " 50");
    // The label text has a leading space and starts at its line's own x.
    EXPECT_EQ(labels[1].x1, 50);
    EXPECT_EQ(labels[1].y1, c.verticalLabelY);
    // Horizontal lines from the bottom edge up, labelled in sheet y.
    auto firstH = labels[static_cast<std::size_t>(c.vertical)];
    EXPECT_EQ(firstH.text, " 0");
    EXPECT_EQ(firstH.x1, 0);
    EXPECT_EQ(firstH.y1, c.label0Y);
    EXPECT_EQ(labels.back().text, " 1000");
    EXPECT_EQ(labels.back().y1, c.label1000Y);
  }
}

TEST(Redraw, ObjectsInOrderFlippedToTheSurface) {
  RecordingCanvas canvas(200, 100);
  Sheet sheet;
  ItemTable items;
  addItem(items, "温度", "未計測");
  addItem(items, "A", "5.5");
  for (const char* line : {
           "1,Line,f#10,f#20,f#30,f#40,FF",
           "2,Circle,1,2,3,4,0",                       // unknown kind: skipped
           "3,Line,f#x,f#0,f#1,f#1,0",                 // undrawable: skipped
           "4,Box,aA#10,f#0,f#100,f#10,ff-F",          // bound bar, filled red
           "5,Box,f#0,f#0,f#10,f#10,FF00",             // outline
           "6,Text,12,ＭＳ ゴシック,255,10,20,t,a,b",  // text up to the comma
           "7,Text,9,NoSuchFont,0,0,100,i,温度",       // item value as it stands
           "8,Text,9,Sans,0,0,100,i,Missing",          // missing item: nothing
           "9,Text,9,Sans,0,0,100,x,mode",             // other mode: nothing
           "",
       })
    sheet.objects.append("o", line);
  // The last argument false leaves out the grid, so only object calls follow the Clear.
  sheet.redraw(canvas, items, false);

  using Op = CanvasCall::Op;
  std::vector<Op> ops;
  for (const auto& c : canvas.calls) ops.push_back(c.op);
  // Circle, undrawable and empty lines add nothing. Text objects 8 and 9 still set their font but
  // print nothing, which gives the two trailing Font calls.
  EXPECT_EQ(ops, (std::vector<Op>{Op::Clear, Op::Line, Op::Fill, Op::Rect, Op::Font, Op::Print, Op::Font, Op::Print,
                                  Op::Font, Op::Font}));
  const auto& c = canvas.calls;
  // Height 100 flips sheet y, so 20 becomes 80 and 40 becomes 60; x is unchanged.
  EXPECT_EQ((std::array<double, 4>{c[1].x1, c[1].y1, c[1].x2, c[1].y2}), (std::array<double, 4>{10, 80, 30, 60}));
  EXPECT_EQ(c[1].colour, CanvasColour(0xFF));
  // X1, bound to A = 5.5, is measured from the fixed X2 of 100, giving 105.5. Sheet y 0 and 10
  // become 100 and 90.
  EXPECT_EQ((std::array<double, 4>{c[2].x1, c[2].y1, c[2].x2, c[2].y2}), (std::array<double, 4>{105.5, 100, 100, 90}));
  // Colour fields hold red in the lowest byte: ff is rgb(255, 0, 0), and FF00 sets the middle
  // byte, giving rgb(0, 255, 0).
  EXPECT_EQ(c[2].colour, CanvasColour::rgb(255, 0, 0));
  EXPECT_EQ(c[3].colour, CanvasColour::rgb(0, 255, 0));
  EXPECT_EQ(c[4].text, "ＭＳ ゴシック");
  EXPECT_EQ(c[4].points, 12);
  EXPECT_EQ(c[5].text, "a");
  EXPECT_EQ(c[5].x1, 10);
  // Text is printed at its flipped position: sheet y 20 becomes 80.
  EXPECT_EQ(c[5].y1, 80);
  EXPECT_EQ(c[5].colour, CanvasColour(255));
  // An unknown font falls back to the first entry of the canvas font list.
  EXPECT_EQ(c[6].text, "Sans");  // first installed font
  // Item mode prints the bound item's value text, numeric or not.
  EXPECT_EQ(c[7].text, "未計測");
}

// The sheet keeps, per object, the rows of the items it is bound to. Through
// renames, added and removed items and objects, changed code lines, a table
// replaced as a load does and another table drawn against, each redraw
// draws what a sheet that has seen nothing before draws.
TEST(Redraw, KeptItemRowsDrawWhatAFreshSheetDraws) {
  // A fixed seed makes any failure reproducible from the step number it reports.
  std::mt19937 rng(77);
  // Names include a dashed one and an empty one. Values include texts that are not numbers and
  // texts that are only partly numbers.
  const std::vector<std::string> names = {"A", "B", "温度", "a-b", ""};
  const std::vector<std::string> values = {"1", "2.5", "-4", "未計測", "", "Err3", "12abc"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  // Every random object uses number 1, so several can share it, and bound fields may name an empty
  // or absent item.
  auto objectLine = [&]() -> std::string {
    switch (rng() % 5) {
      case 0: return "1,Text,9,Sans,0,5,50,i," + pick(names);
      case 1: return "1,Text,9,Sans,0,5,50,t," + pick(names);
      case 2: return "1,Line,a" + pick(names) + "#10,f#5,a" + pick(names) + "#20,f#7,FF";
      case 3: return "1,Box,f#1,a" + pick(names) + "#3,f#40,a" + pick(names) + "#60,FF,F";
      default: return "1,Box,a" + pick(names) + "#1,f#2,f#3,a" + pick(names) + "#4,FF00";
    }
  };
  auto record = [&] { return ItemRecord::parse("1\t" + pick(names) + "\t式\t\t" + pick(values) + "\t\t"); };
  ItemTable tables[2];
  Sheet sheet;
  for (int step = 0; step < 3000; ++step) {
    // About one step in eight works on the second table, so the sheet draws against a table other
    // than the one it drew last.
    ItemTable& items = tables[rng() % 8 == 0 ? 1 : 0];
    const int n = items.size();
    // Set to -1 when the table is empty; erase, setField and setValue receive it as it is.
    const int item = n > 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : -1;
    const int objects = sheet.objects.size();
    switch (rng() % 10) {
      case 0: items.append(record()); break;
      case 1: items.erase(item); break;
      case 2: items.setField(item, kFieldName, pick(names)); break;
      case 3:
        // One time in four, the whole table is replaced with 0 to 5 new records, as a load does.
        if (rng() % 4 == 0) {
          std::vector<ItemRecord> loaded;
          for (int k = static_cast<int>(rng() % 6); k > 0; --k) loaded.push_back(record());
          items.assign(std::move(loaded));
        }
        break;
      case 4: sheet.objects.append("o", objectLine()); break;
      // remove is given 0..objects-1 and setCodeLine 1..objects; both get 0 when there are no
      // objects.
      case 5: sheet.objects.remove(objects > 0 ? static_cast<int>(rng() % static_cast<unsigned>(objects)) : 0); break;
      case 6:
        sheet.objects.setCodeLine(objects > 0 ? 1 + static_cast<int>(rng() % static_cast<unsigned>(objects)) : 0,
                                  objectLine());
        break;
      default: items.setValue(item, pick(values)); break;
    }
    RecordingCanvas kept(100, 100), fresh(100, 100);
    sheet.redraw(kept, items, false);
    Sheet plain;
    // The reference sheet is rebuilt from the current code lines alone, so it holds no kept item
    // rows.
    for (int i = 1; i <= sheet.objects.upperBound(); ++i) plain.objects.append("o", sheet.objects.codeLine(i));
    plain.redraw(fresh, items, false);
    ASSERT_EQ(kept.calls.size(), fresh.calls.size()) << "step " << step;
    for (std::size_t k = 0; k < kept.calls.size(); ++k) {
      const CanvasCall &a = kept.calls[k], &b = fresh.calls[k];
      // Op, coordinates and text are compared; colour and points are not.
      ASSERT_TRUE(a.op == b.op && a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 && a.text == b.text)
          << "step " << step << " call " << k;
    }
  }
}

TEST(Redraw, SelectedObjectBlinks) {
  RecordingCanvas canvas(100, 100);
  Sheet sheet;
  sheet.objects.append("a", "1,Line,f#0,f#0,f#10,f#10,0");
  sheet.objects.append("b", "2,Box,f#0,f#0,f#10,f#10,0");
  // Position 1 is the Box, and the Line is drawn on every pass.
  sheet.objects.setSelected(1);
  std::vector<std::size_t> boxes;
  for (int pass = 0; pass < 4; ++pass) {
    canvas.calls.clear();
    sheet.redraw(canvas, ItemTable(), false);
    EXPECT_EQ(canvas.only(CanvasCall::Line).size(), 1u);
    boxes.push_back(canvas.only(CanvasCall::Rect).size());
  }
  // Each redraw toggles the blink flag, and the selected object is drawn only on every other pass,
  // starting hidden.
  EXPECT_EQ(boxes, (std::vector<std::size_t>{0, 1, 0, 1}));

  // Without a selection the flag stays and everything is drawn.
  sheet.objects.setSelected(-1);
  // With no selection, redraw leaves the flag as it was.
  bool flag = sheet.blinkFlag();
  canvas.calls.clear();
  sheet.redraw(canvas, ItemTable(), false);
  EXPECT_EQ(canvas.only(CanvasCall::Rect).size(), 1u);
  EXPECT_EQ(sheet.blinkFlag(), flag);
}

TEST(Redraw, FontListReadOnceUntilItChanges) {
  RecordingCanvas canvas(100, 100, {"Sans"});
  Sheet sheet;
  // Fifty texts ask for Serif, which the list lacks, so each one falls back to Sans.
  for (int i = 1; i <= 50; ++i) sheet.objects.append("t", std::to_string(i) + ",Text,9,Serif,0,0,0,t,x");
  sheet.redraw(canvas, ItemTable(), false);
  sheet.redraw(canvas, ItemTable(), false);
  // Two redraws with 50 lookups each read the list once, since its revision did not change.
  EXPECT_EQ(canvas.fontListReads, 1);
  EXPECT_EQ(canvas.only(CanvasCall::Font).back().text, "Sans");

  canvas.setFonts({"Mono", "Serif"});
  canvas.calls.clear();
  sheet.redraw(canvas, ItemTable(), false);
  // setFonts raised the revision, so the next redraw reads the list again, once, and now finds
  // Serif.
  EXPECT_EQ(canvas.fontListReads, 2);
  EXPECT_EQ(canvas.only(CanvasCall::Font).back().text, "Serif");

  // A family the platform names with its foundry is there under its own
  // name (as the tool box lists it) and under the foundry's.
  canvas.setFonts({"Mono", "Serif [urw]", "Serif [UKWN]"});
  sheet.objects.append("t", "51,Text,9,Serif [UKWN],0,0,0,t,x");
  canvas.calls.clear();
  sheet.redraw(canvas, ItemTable(), false);
  // front is object 1's plain Serif request, and back is object 51's foundry-qualified one.
  const auto fonts = canvas.only(CanvasCall::Font);
  EXPECT_EQ(fonts.front().text, "Serif");
  EXPECT_EQ(fonts.back().text, "Serif [UKWN]");
}

TEST(Redraw, RefreshesTheValueTableByHeaderWhenNumbersAreOn) {
  ItemTable items;
  addItem(items, "温度", "21.5", "T");
  addItem(items, "湿度", "40", "H");
  ValueTable values;
  values.fill(items);
  // fill writes a header row plus one row per item, so two items give 3 rows. Column 2 holds the
  // short name and column 3 the value.
  ASSERT_EQ(values.rows(), 3);
  EXPECT_EQ(values.cell(1, 2), "T");

  items.setValue(0, "22");
  addItem(items, "気圧", "1013", "P");
  RecordingCanvas canvas(100, 100);
  Sheet sheet;
  ViewState view;
  view.numbers = false;
  // With numbers off, redraw leaves the table untouched: it still has 3 rows and the old value
  // 21.5.
  sheet.redraw(canvas, items, view, &values);
  EXPECT_EQ(values.rows(), 3);
  EXPECT_EQ(values.cell(1, 3), "21.5");

  view.numbers = true;
  // A column whose header matches no item column is left alone.
  values.setCell(0, 2, "備考");
  values.setCell(1, 2, "keep");
  // With numbers on, columns are matched by header. The new value and the third item appear, while
  // the relabelled column 2 keeps its cell.
  sheet.redraw(canvas, items, view, &values);
  ASSERT_EQ(values.rows(), 4);
  EXPECT_EQ(values.cell(1, 3), "22");
  EXPECT_EQ(values.cell(3, 1), "気圧");
  EXPECT_EQ(values.cell(3, 3), "1013");
  EXPECT_EQ(values.cell(1, 2), "keep");
}
