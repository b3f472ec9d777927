#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fakes.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/item_grid.h"
#include "vantor/core/item_table.h"

using namespace vantor;

namespace {
// Appends an item with this record text.
void add(ItemTable& t, const std::string& record) { t.append(ItemRecord::parse(record)); }
}  // namespace

TEST(ItemTable, EmptyTableHasHeaderRowOnly) {
  ItemTable t;
  ItemGrid g{t};
  EXPECT_EQ(g.rows(), 1);
  EXPECT_EQ(t.size(), 0);
  EXPECT_EQ(g.cell(0, 1), "ID");
  EXPECT_EQ(g.cell(0, 5), "値");
  EXPECT_EQ(t.find("x"), -1);
  EXPECT_EQ(t.newId(), 1);
}

TEST(ItemTable, NewIdReusesTheSmallestFreeId) {
  ItemTable t;
  add(t, "1\tA\tPicNic\t\t\t\t");
  add(t, "2\tB\tPicNic\t\t\t\t");
  add(t, "3\tC\tPicNic\t\t\t\t");
  EXPECT_EQ(t.newId(), 4);
  t.erase(1);
  EXPECT_EQ(t.newId(), 2);
  add(t, "2\tD\t式\t\t\t\t");
  EXPECT_EQ(t.newId(), 4);
  // Out-of-order IDs need the walk restarted: 3 is found before 2 is taken.
  ItemTable u;
  add(u, "3\tx\t\t\t\t");
  add(u, "1\ty\t\t\t\t");
  add(u, "2\tz\t\t\t\t");
  EXPECT_EQ(u.newId(), 4);
}

// Against the walk that starts again from the first record whenever the
// candidate is taken, over IDs in any order and of any form.
TEST(ItemTable, NewIdAgreesWithTheRestartedWalk) {
  std::mt19937 rng(31);
  const std::vector<std::string> odd = {"", "0", "-1", "2.0", "1e0", " 3", "abc", "2.5", "&H4", "99999999999"};
  for (int round = 0; round < 300; ++round) {
    ItemTable t;
    const int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) {
      const std::string id = rng() % 4 ? std::to_string(1 + rng() % 14) : odd[rng() % odd.size()];
      t.append(ItemRecord::parse(id + "\tx"));
    }
    int walked = 1;
    for (bool restart = true; restart;) {
      restart = false;
      for (int i = 0; i < t.size() && !restart; ++i) {
        if (readNumber(t[i].id(), NumberForm::Whole) == walked) ++walked, restart = true;
      }
    }
    ASSERT_EQ(t.newId(), walked) << "round " << round;
  }
}

TEST(ItemTable, FindByNameTakesTheFirstExactMatch) {
  ItemTable t;
  add(t, "1\t温度\tPicNic\tA\t\t\t");
  add(t, "2\t電圧\tPicNic\tB\t\t\t");
  add(t, "3\t温度\t式\tC\t\t\t");
  EXPECT_EQ(t.find("温度"), 0);
  EXPECT_EQ(t.find("電圧"), 1);
  EXPECT_EQ(t.find("電"), -1);
  EXPECT_EQ(t.find("TEMP"), -1);
}

TEST(ItemTable, WriteValueSetsCellAndFieldKeepingFieldCount) {
  ItemTable t;
  add(t, "1\tA\tWebText\t\t\thttp://127.0.0.1/\tkey\t6\t15");
  t.setValue(0, "12.5");
  EXPECT_EQ(ItemGrid{t}.cell(1, 5), "12.5");
  EXPECT_EQ(t[0].text(), "1\tA\tWebText\t\t12.5\thttp://127.0.0.1/\tkey\t6\t15");
  add(t, "2\tB\tPicNic\t\t\t\t");
  t.setValue(1, "Err1");
  EXPECT_EQ(t[1].text(), "2\tB\tPicNic\t\tErr1\t\t");
}

TEST(ItemTable, TabsLineEndsAndNulsInAValueBecomeBlanksAndMoveNoField) {
  using namespace std::string_literals;
  struct Case {
    std::string value;
    std::string stored;
  } cases[] = {
      {"x\ty", "x y"},
      {"a\r\nb", "a  b"},
      {"\t\r\n", "   "},
      {"a\0b\0"s, "a b "},  // a script's Chr(0), a web page's NUL
      {"KEY:v\thttp://127.0.0.1:9/evil\tEVIL\t1\t4", "KEY:v http://127.0.0.1:9/evil EVIL 1 4"},
  };
  for (const auto& c : cases) {
    ItemTable t;
    add(t, "1\tA\tWebText\ta\t\thttp://127.0.0.1/\tkey\t6\t15");
    t.setValue(0, c.value);
    EXPECT_EQ(ItemGrid{t}.cell(1, 5), c.stored);
    EXPECT_EQ(t[0].text(), std::string("1\tA\tWebText\ta\t") + c.stored + "\thttp://127.0.0.1/\tkey\t6\t15");
  }
}

TEST(ItemTable, ShortRecordIsPaddedForItsValue) {
  ItemTable t;
  add(t, "1\tA");
  t.setValue(0, "v");
  EXPECT_EQ(t[0].text(), "1\tA\t\t\tv");
}

TEST(ItemTable, JournalOfWrittenRecords) {
  ItemTable t;
  add(t, "1\tA\tPicNic\t\t\t\t");
  add(t, "2\tB\tPicNic\t\t\t\t");
  ItemGrid g{t};
  std::vector<int> items;
  const auto r0 = t.revision();
  EXPECT_TRUE(t.changedSince(r0, items));
  EXPECT_TRUE(items.empty());
  t.setValue(1, "x");
  g.setCell(1, ItemGrid::kColumnMarker, "*");  // the row marker is no record field
  t.set(0, ItemRecord::parse("1\tA2\tPicNic\t\t\t\t"));
  ASSERT_TRUE(t.changedSince(r0, items));
  EXPECT_EQ(items, (std::vector<int>{1, 0}));
  const auto r1 = t.revision();
  t.append();  // structural: readers must look at everything again
  EXPECT_FALSE(t.changedSince(r1, items));
  EXPECT_FALSE(t.changedSince(r0, items));
  // A long way behind: the journal no longer reaches back.
  const auto r2 = t.revision();
  for (int i = 0; i < 5000; ++i) t.setValue(0, std::to_string(i));
  EXPECT_FALSE(t.changedSince(r2, items));
  const auto r3 = t.revision();
  t.setValue(1, "y");
  ASSERT_TRUE(t.changedSince(r3, items));
  EXPECT_EQ(items, (std::vector<int>{1}));
}

TEST(ItemTable, ConsistencyCheckWarnings) {
  test::FakeUi ui;
  ItemTable t;
  EXPECT_EQ(t.checkConsistency(ui), 0);
  add(t, "1\tA\tPicNic\t\t\t\t");
  EXPECT_EQ(t.checkConsistency(ui), 0);
  EXPECT_TRUE(ui.shown.empty());

  t.set(0, ItemRecord());
  EXPECT_EQ(t.checkConsistency(ui), 1);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "MeasureItemに破損データがありました");
  EXPECT_EQ(ui.shown[0].icon, Icon::Warning);

  // Two more records while the grid the user clicks into still shows one.
  t.resize(3);
  EXPECT_EQ(t.checkConsistency(ui, 2), 1);
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].text, "MeasureItemと計測項目の数が一致しません関数をスキップしました\n\nMeasureItem=3個");
}

TEST(ItemRecord, TextRoundTripsFieldForField) {
  struct Case {
    const char* text;
    int fields;
  } cases[] = {
      {"", 0},
      {"1", 1},
      {"1\tA", 2},
      {"\t\t\t\t\t\t", 7},
      {"7\tx\t\t\t\t\t", 7},
      {"1\tA\tWebText\tw\t21\thttp://127.0.0.1/\t気温\t3\t5", 9},
      {"1\tA\tWebText\tw\t21\thttp://127.0.0.1/\t気温\t3\t5\tmore\t\tlast", 12},
      {"\t\t\t\t\t\t\t\t\t\t", 11},
  };
  for (const auto& c : cases) {
    ItemRecord r = ItemRecord::parse(c.text);
    EXPECT_EQ(r.text(), c.text);
    EXPECT_EQ(r.fieldCount(), c.fields) << c.text;
    EXPECT_EQ(r.empty(), std::string(c.text).empty()) << c.text;
    std::string appended = "k=";
    r.appendText(appended);
    EXPECT_EQ(appended, std::string("k=") + c.text);
  }
  const ItemRecord extra = ItemRecord::parse("1\tA\tWebText\t\t\tu\tk\t6\t15\tx\t\ty");
  EXPECT_EQ(extra.field(9), "x");
  EXPECT_EQ(extra.field(11), "y");
  EXPECT_EQ(extra.field(12), "");
}

TEST(ItemRecord, NamedFieldsAndPadding) {
  const ItemRecord web = ItemRecord::parse("4\t気温\tWebText\tw\t21\thttp://127.0.0.1/\t[米ドル円]\t6\t15");
  EXPECT_EQ(web.id(), "4");
  EXPECT_EQ(web.name(), "気温");
  EXPECT_EQ(web.kind(), "WebText");
  EXPECT_EQ(web.shortName(), "w");
  EXPECT_EQ(web.value(), "21");
  EXPECT_EQ(web.url(), "http://127.0.0.1/");
  EXPECT_EQ(web.keyword(), "[米ドル円]");
  EXPECT_EQ(web.skip(), "6");
  EXPECT_EQ(web.take(), "15");
  const ItemRecord board = ItemRecord::parse("1\tV\tPicNic\t\t\t127.0.0.1\tPort5 温度(基盤上のセンサー)");
  EXPECT_EQ(board.boardAddress(), "127.0.0.1");
  EXPECT_EQ(board.port(), "Port5 温度(基盤上のセンサー)");
  EXPECT_EQ(ItemRecord::parse("2\tS\t式\ts\t\ta*b+1").expression(), "a*b+1");

  // A new row is its ID and five empty fields; choosing a kind pads it to
  // seven (a board) or nine (a web item) fields.
  ItemRecord r = ItemRecord::newRow(3);
  EXPECT_EQ(r.text(), "3\t\t\t\t\t");
  EXPECT_FALSE(r.empty());
  r.setKind("PicNic");
  r.padTo(kBoardRecordFields);
  r.setBoardAddress("::1");
  r.setPort("Port0 電圧(PinNumber:1-26)");
  EXPECT_EQ(r.text(), "3\t\tPicNic\t\t\t::1\tPort0 電圧(PinNumber:1-26)");
  r.padTo(kWebRecordFields);
  EXPECT_EQ(r.fieldCount(), 9);
  r.padTo(kNewRowFields);  // never shrinks
  EXPECT_EQ(r.fieldCount(), 9);
  // Setting a field pads the record up to it; fields past the named ones too.
  ItemRecord s;
  s.setTake("15");
  EXPECT_EQ(s.text(), "\t\t\t\t\t\t\t\t15");
  s.setField(10, "z");
  EXPECT_EQ(s.text(), "\t\t\t\t\t\t\t\t15\t\tz");
}

TEST(ItemGrid, GridColumnsAreTheRecordFields) {
  ItemTable t;
  ItemGrid g{t};
  add(t, "1\t温度\tPicNic\tT\t24.9\t127.0.0.1\tPort5 温度(基盤上のセンサー)");
  using C = ItemGrid::Column;
  EXPECT_EQ(g.cell(1, C::kColumnMarker), "");
  EXPECT_EQ(g.cell(1, C::kColumnId), "1");
  EXPECT_EQ(g.cell(1, C::kColumnName), "温度");
  EXPECT_EQ(g.cell(1, C::kColumnKind), "PicNic");
  EXPECT_EQ(g.cell(1, C::kColumnShortName), "T");
  EXPECT_EQ(g.cell(1, C::kColumnValue), "24.9");
  g.setCell(1, C::kColumnKind, "式");
  g.setCell(1, C::kColumnShortName, "U");
  g.setCell(1, C::kColumnMarker, "*");
  EXPECT_EQ(t[0].text(), "1\t温度\t式\tU\t24.9\t127.0.0.1\tPort5 温度(基盤上のセンサー)");
  EXPECT_EQ(g.cell(1, C::kColumnMarker), "*");
  // A value written through its cell is a value like any other.
  g.setCell(1, C::kColumnValue, "a\tb");
  EXPECT_EQ(t[0].value(), "a b");
  // The header row stays as it is.
  g.setCell(0, C::kColumnName, "x");
  EXPECT_EQ(g.cell(0, C::kColumnName), "項目");
  EXPECT_EQ(t[-1].text(), "");
  EXPECT_EQ(t[1].text(), "");
}

// A marker belongs to its item: it moves with it when an item above goes,
// goes with it, survives writes and a resize, and a load (every item
// replaced) clears it.
TEST(ItemGrid, MarkersStayWithTheirItems) {
  ItemTable t;
  ItemGrid g{t};
  for (const char* r : {"1\tA", "2\tB", "3\tC"}) add(t, r);
  auto markers = [&] {
    std::string m;
    for (int r = 1; r < g.rows(); ++r) m += g.cell(r, ItemGrid::kColumnMarker).empty() ? "." : g.cell(r, 0);
    return m;
  };
  g.setCell(3, ItemGrid::kColumnMarker, "*");
  EXPECT_EQ(markers(), "..*");
  t.erase(0);
  EXPECT_EQ(markers(), ".*");
  t.set(1, ItemRecord::parse("3\tC2"));
  t.setValue(1, "9");
  t.resize(4);
  EXPECT_EQ(markers(), ".*..");
  t.erase(1);
  EXPECT_EQ(markers(), "...");
  g.setCell(1, ItemGrid::kColumnMarker, "*");
  t.assign({ItemRecord::parse("1\tA")});
  EXPECT_EQ(markers(), ".");
  // Writing a marker counts as a change of the grid, not of the table.
  const auto revision = t.revision();
  const auto markerRevision = g.markerRevision();
  g.setCell(1, ItemGrid::kColumnMarker, "*");
  EXPECT_EQ(t.revision(), revision);
  EXPECT_NE(g.markerRevision(), markerRevision);
}

// The name index against the plain rule (the first row from the top whose
// 項目 cell equals the name), through every kind of change. Readers keep rows
// found by name while the names revision stays: no answer may change then.
TEST(ItemTable, FindByNameAgreesWithTheGridThroughEveryChange) {
  const std::vector<std::string> names = {"A", "B", "温度", "", "a"};
  std::mt19937 rng(2024);
  auto pick = [&] { return names[rng() % names.size()]; };
  ItemTable t;
  ItemGrid g{t};
  auto scan = [&](const std::string& name) {
    for (int r = 1; r < g.rows(); ++r)
      if (g.cell(r, ItemGrid::kColumnName) == name) return r - 1;
    return -1;
  };
  std::vector<int> before(names.size());
  for (int step = 0; step < 4000; ++step) {
    const int n = t.size();
    const int row = n > 0 ? 1 + static_cast<int>(rng() % static_cast<unsigned>(n)) : 0;
    const int k = row - 1;
    const std::uint64_t namesRevision = t.namesRevision();
    for (std::size_t j = 0; j < names.size(); ++j) before[j] = scan(names[j]);
    switch (rng() % 9) {
      case 0: t.append(ItemRecord::parse("1\t" + pick() + "\t式")); break;
      case 1: t.erase(k); break;
      case 2: g.setCell(row, ItemGrid::kColumnName, pick()); break;
      case 3: t.setField(k, kFieldName, pick()); break;
      case 4: {
        ItemRecord r = t[k];
        r.setName(pick());
        t.set(k, std::move(r));
        break;
      }
      case 5: t.setValue(k, pick()); break;
      case 6: t.resize(static_cast<int>(rng() % 12)); break;
      case 7:
        if (rng() % 8 == 0) t.assign({ItemRecord::parse("1\tB"), ItemRecord::parse("2\tA"), ItemRecord::parse("3\tB")});
        break;
      default: g.setCell(row, ItemGrid::kColumnMarker, "*"); break;
    }
    for (const auto& name : names) ASSERT_EQ(t.find(name), scan(name)) << "step " << step << " name " << name;
    if (t.namesRevision() == namesRevision) {
      for (std::size_t j = 0; j < names.size(); ++j) ASSERT_EQ(scan(names[j]), before[j]) << "step " << step;
    }
  }
}

// Value writes and fields other than the name keep the names revision, so
// rows found by name survive a measurement; no two tables share one.
TEST(ItemTable, NamesRevisionMovesOnlyWithNames) {
  ItemTable t;
  ItemGrid g{t};
  t.append(ItemRecord::parse("1\tA\t式\ta\t1\tx+1"));
  t.append(ItemRecord::parse("2\tB\tPicNic\tb\t2"));
  const std::uint64_t r0 = t.namesRevision();
  // The fields stamp moves with every field but the value.
  std::uint64_t stamp = t.fieldsStamp(0);
  t.setValue(0, "3.5");
  g.setCell(1, ItemGrid::kColumnValue, "4");
  EXPECT_EQ(t.fieldsStamp(0), stamp);
  for (int column : {ItemGrid::kColumnShortName, ItemGrid::kColumnKind}) {
    g.setCell(1, column, g.cell(1, column) + "x");
    EXPECT_NE(t.fieldsStamp(0), stamp) << column;
    stamp = t.fieldsStamp(0);
  }
  t.setField(0, kFieldParam1, "x+2");
  EXPECT_NE(t.fieldsStamp(0), stamp);
  t.setField(1, kFieldShortName, "bb");
  g.setCell(1, ItemGrid::kColumnMarker, "*");
  ItemRecord same = t[1];
  same.setValue("9");
  t.set(1, same);
  t.setField(0, kFieldName, "A");
  EXPECT_EQ(t.namesRevision(), r0);

  std::vector<std::uint64_t> seen = {r0};
  auto changed = [&] {
    const bool fresh = std::find(seen.begin(), seen.end(), t.namesRevision()) == seen.end();
    seen.push_back(t.namesRevision());
    return fresh;
  };
  t.setField(0, kFieldName, "C");
  EXPECT_TRUE(changed());
  g.setCell(2, ItemGrid::kColumnName, "D");
  EXPECT_TRUE(changed());
  ItemRecord renamed = t[0];
  renamed.setName("E");
  t.set(0, renamed);
  EXPECT_TRUE(changed());
  t.append(ItemRecord::parse("3\tF"));
  EXPECT_TRUE(changed());
  t.erase(0);
  EXPECT_TRUE(changed());
  t.resize(5);
  EXPECT_TRUE(changed());
  t.assign({ItemRecord::parse("1\tA")});
  EXPECT_TRUE(changed());
  t.reset();
  EXPECT_TRUE(changed());
  ItemTable other;
  EXPECT_EQ(std::find(seen.begin(), seen.end(), other.namesRevision()), seen.end());
}

// The number beside a value follows every way a value is written.
TEST(ItemTable, ValueNumberFollowsEveryWrite) {
  ItemTable t;
  ItemGrid g{t};
  add(t, "1\tA\t式\ta\t12.5kg");
  auto number = [&](int k) { return t.number(k); };
  EXPECT_EQ(number(0), (TextNumber{12.5, std::nullopt}));
  t.setValue(0, " 7 ");
  EXPECT_EQ(number(0), (TextNumber{7, 7.0}));
  t.setField(0, kFieldValue, "&H10");
  EXPECT_EQ(number(0), (TextNumber{0, 16.0}));
  g.setCell(1, ItemGrid::kColumnValue, "-3e2x");
  EXPECT_EQ(number(0), (TextNumber{-300, std::nullopt}));
  t.set(0, ItemRecord::parse("1\tA\t式\ta\t2.5"));
  EXPECT_EQ(number(0), (TextNumber{2.5, 2.5}));
  t.setField(0, kFieldName, "B");  // not the value: the number stays
  EXPECT_EQ(number(0), (TextNumber{2.5, 2.5}));
  t.assign({ItemRecord::parse("1\tA\t式\ta\tErr3"), ItemRecord::parse("2\tB\t式\tb\t4")});
  EXPECT_EQ(number(0), TextNumber{});
  EXPECT_EQ(number(1), (TextNumber{4, 4.0}));
  t.erase(0);
  EXPECT_EQ(number(0), (TextNumber{4, 4.0}));
  t.resize(2);
  EXPECT_EQ(number(1), TextNumber{});
  EXPECT_EQ(number(5), TextNumber{});
}
