#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fakes.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/item_table.h"

using namespace vantor;

namespace {
// Appends an item with this record text.
void add(ItemTable& t, const std::string& record) { t.appendItem(ItemRecord::parse(record)); }
}  // namespace

TEST(ItemTable, EmptyTableHasHeaderRowOnly) {
  ItemTable t;
  EXPECT_EQ(t.rows(), 1);
  EXPECT_EQ(t.upperBound(), 0);
  EXPECT_EQ(t.cell(0, 1), "ID");
  EXPECT_EQ(t.cell(0, 5), "値");
  EXPECT_EQ(t.findByName("x"), 0);
  EXPECT_EQ(t.newId(), 1);
}

TEST(ItemTable, NewIdReusesTheSmallestFreeId) {
  ItemTable t;
  add(t, "1\tA\tPicNic\t\t\t\t");
  add(t, "2\tB\tPicNic\t\t\t\t");
  add(t, "3\tC\tPicNic\t\t\t\t");
  EXPECT_EQ(t.newId(), 4);
  t.removeItem(2);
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
      t.appendItem(ItemRecord::parse(id + "\tx"));
    }
    int walked = 1;
    for (bool restart = true; restart;) {
      restart = false;
      for (int i = 1; i <= t.itemCount() && !restart; ++i) {
        double v;
        if (parseNumber(t.record(i).id(), v) && v == walked) ++walked, restart = true;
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
  EXPECT_EQ(t.findByName("温度"), 1);
  EXPECT_EQ(t.findByName("電圧"), 2);
  EXPECT_EQ(t.findByName("電"), 0);
  EXPECT_EQ(t.findByName("TEMP"), 0);
}

TEST(ItemTable, WriteValueSetsCellAndFieldKeepingFieldCount) {
  ItemTable t;
  add(t, "1\tA\tWebText\t\t\thttp://127.0.0.1/\tkey\t6\t15");
  t.writeValue(1, "12.5");
  EXPECT_EQ(t.cell(1, 5), "12.5");
  EXPECT_EQ(t.record(1).text(), "1\tA\tWebText\t\t12.5\thttp://127.0.0.1/\tkey\t6\t15");
  add(t, "2\tB\tPicNic\t\t\t\t");
  t.writeValue(2, "Err1");
  EXPECT_EQ(t.record(2).text(), "2\tB\tPicNic\t\tErr1\t\t");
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
    t.writeValue(1, c.value);
    EXPECT_EQ(t.cell(1, 5), c.stored);
    EXPECT_EQ(t.record(1).text(), std::string("1\tA\tWebText\ta\t") + c.stored + "\thttp://127.0.0.1/\tkey\t6\t15");
  }
}

TEST(ItemTable, ShortRecordIsPaddedForItsValue) {
  ItemTable t;
  add(t, "1\tA");
  t.writeValue(1, "v");
  EXPECT_EQ(t.record(1).text(), "1\tA\t\t\tv");
}

TEST(ItemTable, JournalOfWrittenRecords) {
  ItemTable t;
  add(t, "1\tA\tPicNic\t\t\t\t");
  add(t, "2\tB\tPicNic\t\t\t\t");
  std::vector<int> rows;
  const auto r0 = t.revision();
  EXPECT_TRUE(t.recordChangesSince(r0, rows));
  EXPECT_TRUE(rows.empty());
  t.writeValue(2, "x");
  t.setCell(1, ItemTable::kColumnMarker, "*");  // the row marker is no record field
  t.setRecord(1, ItemRecord::parse("1\tA2\tPicNic\t\t\t\t"));
  ASSERT_TRUE(t.recordChangesSince(r0, rows));
  EXPECT_EQ(rows, (std::vector<int>{2, 1}));
  const auto r1 = t.revision();
  t.appendItem();  // structural: readers must look at everything again
  EXPECT_FALSE(t.recordChangesSince(r1, rows));
  EXPECT_FALSE(t.recordChangesSince(r0, rows));
  // A long way behind: the journal no longer reaches back.
  const auto r2 = t.revision();
  for (int i = 0; i < 5000; ++i) t.writeValue(1, std::to_string(i));
  EXPECT_FALSE(t.recordChangesSince(r2, rows));
  const auto r3 = t.revision();
  t.writeValue(2, "y");
  ASSERT_TRUE(t.recordChangesSince(r3, rows));
  EXPECT_EQ(rows, (std::vector<int>{2}));
}

TEST(ItemTable, ConsistencyCheckWarnings) {
  test::FakeUi ui;
  ItemTable t;
  EXPECT_EQ(t.checkConsistency(ui), 0);
  add(t, "1\tA\tPicNic\t\t\t\t");
  EXPECT_EQ(t.checkConsistency(ui), 0);
  EXPECT_TRUE(ui.shown.empty());

  t.setRecord(1, ItemRecord());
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

TEST(ItemTable, GridColumnsAreTheRecordFields) {
  ItemTable t;
  add(t, "1\t温度\tPicNic\tT\t24.9\t127.0.0.1\tPort5 温度(基盤上のセンサー)");
  using C = ItemTable::Column;
  EXPECT_EQ(t.cell(1, C::kColumnMarker), "");
  EXPECT_EQ(t.cell(1, C::kColumnId), "1");
  EXPECT_EQ(t.cell(1, C::kColumnName), "温度");
  EXPECT_EQ(t.cell(1, C::kColumnKind), "PicNic");
  EXPECT_EQ(t.cell(1, C::kColumnShortName), "T");
  EXPECT_EQ(t.cell(1, C::kColumnValue), "24.9");
  t.setCell(1, C::kColumnKind, "式");
  t.setCell(1, C::kColumnShortName, "U");
  t.setCell(1, C::kColumnMarker, "*");
  EXPECT_EQ(t.record(1).text(), "1\t温度\t式\tU\t24.9\t127.0.0.1\tPort5 温度(基盤上のセンサー)");
  EXPECT_EQ(t.cell(1, C::kColumnMarker), "*");
  // A value written through its cell is a value like any other.
  t.setCell(1, C::kColumnValue, "a\tb");
  EXPECT_EQ(t.record(1).value(), "a b");
  // The header row stays as it is.
  t.setCell(0, C::kColumnName, "x");
  EXPECT_EQ(t.cell(0, C::kColumnName), "項目");
  EXPECT_EQ(t.record(0).text(), "");
  EXPECT_EQ(t.record(2).text(), "");
}

// The name index against the plain rule (the first row from the top whose
// 項目 cell equals the name), through every kind of change. Readers keep rows
// found by name while the names revision stays: no answer may change then.
TEST(ItemTable, FindByNameAgreesWithTheGridThroughEveryChange) {
  const std::vector<std::string> names = {"A", "B", "温度", "", "a"};
  std::mt19937 rng(2024);
  auto pick = [&] { return names[rng() % names.size()]; };
  ItemTable t;
  auto scan = [&](const std::string& name) {
    for (int r = 1; r < t.rows(); ++r)
      if (t.cell(r, ItemTable::kColumnName) == name) return r;
    return 0;
  };
  std::vector<int> before(names.size());
  for (int step = 0; step < 4000; ++step) {
    const int n = t.itemCount();
    const int row = n > 0 ? 1 + static_cast<int>(rng() % static_cast<unsigned>(n)) : 0;
    const std::uint64_t namesRevision = t.namesRevision();
    for (std::size_t k = 0; k < names.size(); ++k) before[k] = scan(names[k]);
    switch (rng() % 9) {
      case 0: t.appendItem(ItemRecord::parse("1\t" + pick() + "\t式")); break;
      case 1: t.removeItem(row); break;
      case 2: t.setCell(row, ItemTable::kColumnName, pick()); break;
      case 3: t.setField(row, kFieldName, pick()); break;
      case 4: {
        ItemRecord r = t.record(row);
        r.setName(pick());
        t.setRecord(row, std::move(r));
        break;
      }
      case 5: t.writeValue(row, pick()); break;
      case 6: t.resize(static_cast<int>(rng() % 12)); break;
      case 7:
        if (rng() % 8 == 0) t.assign({ItemRecord::parse("1\tB"), ItemRecord::parse("2\tA"), ItemRecord::parse("3\tB")});
        break;
      default: t.setCell(row, ItemTable::kColumnMarker, "*"); break;
    }
    for (const auto& name : names) ASSERT_EQ(t.findByName(name), scan(name)) << "step " << step << " name " << name;
    if (t.namesRevision() == namesRevision) {
      for (std::size_t k = 0; k < names.size(); ++k) ASSERT_EQ(scan(names[k]), before[k]) << "step " << step;
    }
  }
}

// Value writes and fields other than the name keep the names revision, so
// rows found by name survive a measurement; no two tables share one.
TEST(ItemTable, NamesRevisionMovesOnlyWithNames) {
  ItemTable t;
  t.appendItem(ItemRecord::parse("1\tA\t式\ta\t1\tx+1"));
  t.appendItem(ItemRecord::parse("2\tB\tPicNic\tb\t2"));
  const std::uint64_t r0 = t.namesRevision();
  // The fields stamp moves with every field but the value.
  std::uint64_t stamp = t.fieldsStamp(1);
  t.writeValue(1, "3.5");
  t.setCell(1, ItemTable::kColumnValue, "4");
  EXPECT_EQ(t.fieldsStamp(1), stamp);
  for (int column : {ItemTable::kColumnShortName, ItemTable::kColumnKind}) {
    t.setCell(1, column, t.cell(1, column) + "x");
    EXPECT_NE(t.fieldsStamp(1), stamp) << column;
    stamp = t.fieldsStamp(1);
  }
  t.setField(1, kFieldParam1, "x+2");
  EXPECT_NE(t.fieldsStamp(1), stamp);
  t.setField(2, kFieldShortName, "bb");
  t.setCell(1, ItemTable::kColumnMarker, "*");
  ItemRecord same = t.record(2);
  same.setValue("9");
  t.setRecord(2, same);
  t.setField(1, kFieldName, "A");
  EXPECT_EQ(t.namesRevision(), r0);

  std::vector<std::uint64_t> seen = {r0};
  auto changed = [&] {
    const bool fresh = std::find(seen.begin(), seen.end(), t.namesRevision()) == seen.end();
    seen.push_back(t.namesRevision());
    return fresh;
  };
  t.setField(1, kFieldName, "C");
  EXPECT_TRUE(changed());
  t.setCell(2, ItemTable::kColumnName, "D");
  EXPECT_TRUE(changed());
  ItemRecord renamed = t.record(1);
  renamed.setName("E");
  t.setRecord(1, renamed);
  EXPECT_TRUE(changed());
  t.appendItem(ItemRecord::parse("3\tF"));
  EXPECT_TRUE(changed());
  t.removeItem(1);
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
