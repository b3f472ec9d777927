#include <gtest/gtest.h>

#include "fakes.h"
#include "vantor/core/item_table.h"

using namespace vantor;

namespace {
// Appends an item to grid and records together, as the item editor does.
void add(ItemTable& t, const std::string& record) {
  t.appendRow();
  t.resizeRecords(t.upperBound() + 1);
  int r = t.upperBound();
  t.setRecord(r, record);
  auto cols = std::vector<std::string>{};
  std::size_t pos = 0;
  for (int c = 1; c <= 5; ++c) {
    std::size_t tab = record.find('\t', pos);
    t.setCell(r, c, record.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos));
    if (tab == std::string::npos) break;
    pos = tab + 1;
  }
}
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
  t.removeRow(2);
  t.removeRecord(2);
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
  EXPECT_EQ(t.record(1), "1\tA\tWebText\t\t12.5\thttp://127.0.0.1/\tkey\t6\t15");
  add(t, "2\tB\tPicNic\t\t\t\t");
  t.writeValue(2, "Err1");
  EXPECT_EQ(t.record(2), "2\tB\tPicNic\t\tErr1\t\t");
}

TEST(ItemTable, TabsAndLineEndsInAValueBecomeBlanksAndMoveNoField) {
  struct Case {
    const char* value;
    const char* stored;
  } cases[] = {
      {"x\ty", "x y"},
      {"a\r\nb", "a  b"},
      {"\t\r\n", "   "},
      {"KEY:v\thttp://127.0.0.1:9/evil\tEVIL\t1\t4", "KEY:v http://127.0.0.1:9/evil EVIL 1 4"},
  };
  for (const auto& c : cases) {
    ItemTable t;
    add(t, "1\tA\tWebText\ta\t\thttp://127.0.0.1/\tkey\t6\t15");
    t.writeValue(1, c.value);
    EXPECT_EQ(t.cell(1, 5), c.stored);
    EXPECT_EQ(t.record(1), std::string("1\tA\tWebText\ta\t") + c.stored + "\thttp://127.0.0.1/\tkey\t6\t15");
  }
}

TEST(ItemTable, ShortRecordIsPaddedForItsValue) {
  ItemTable t;
  add(t, "1\tA");
  t.writeValue(1, "v");
  EXPECT_EQ(t.record(1), "1\tA\t\t\tv");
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
  t.setCell(1, 5, "grid only");
  t.setRecord(1, "1\tA2\tPicNic\t\t\t\t");
  ASSERT_TRUE(t.recordChangesSince(r0, rows));
  EXPECT_EQ(rows, (std::vector<int>{2, 1}));
  const auto r1 = t.revision();
  t.appendRow();  // structural: readers must look at everything again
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

  t.setRecord(1, "");
  EXPECT_EQ(t.checkConsistency(ui), 1);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "MeasureItemに破損データがありました");
  EXPECT_EQ(ui.shown[0].icon, Icon::Warning);

  t.resizeRecords(3);
  EXPECT_EQ(t.checkConsistency(ui), 1);
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].text, "MeasureItemと計測項目の数が一致しません関数をスキップしました\n\nMeasureItem=3個");
}
