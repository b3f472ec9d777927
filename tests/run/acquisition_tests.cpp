#include <gtest/gtest.h>

#include "app_fixture.h"
#include "run_fakes.h"
#include "vantor/base/cp932.h"

using namespace vantor;
using namespace vantor::test;

namespace {

const std::string kPort0 = "Port0 電圧(PinNumber:1-26)";
const std::string kPort5 = "Port5 温度(基盤上のセンサー)";

struct Cycle : AppFixture {
  FakeBoard board;
  FakeScript script;
  FakeWeb web;
  Acquisition acq{acquisitionContext(app)};
  Cycle() {
    acq.setBoard(&board);
    acq.setScript(&script);
    acq.setWeb(&web);
  }
  void boardItem(const std::string& name, const std::string& addr, const std::string& port,
                 const std::string& value = "") {
    addItem(app.items,
            std::to_string(app.items.size() + 1) + "\t" + name + "\tPicNic\t\t" + value + "\t" + addr + "\t" + port);
  }
};

}  // namespace

TEST(BoardValue, Conversions) {
  struct Case {
    int channel, raw;
    const char* text;
  } cases[] = {
      {0, 1023, "5"},  {1, 512, "2.502"}, {3, 0, "0"}, {2, 1, "0.005"},
      {5, 30, "14.7"}, {5, 1023, "500"},  {5, 0, "0"}, {4, 512, ""},
  };
  for (auto& c : cases) EXPECT_EQ(boardValueText(c.channel, c.raw), c.text) << c.channel << "/" << c.raw;
}

TEST_F(Cycle, ReadsEachBoardAtItsOwnAddressAndRedrawsOnce) {
  boardItem("A", "127.0.0.1", kPort0);
  boardItem("B", "127.0.0.2", kPort5);
  boardItem("C", "127.0.0.1", "");  // the empty port choice: no value, no read
  board.answers["127.0.0.1"] = {{512, 0}};
  board.answers["127.0.0.2"] = {{30, 0}};
  ASSERT_TRUE(acq.runCycle());
  EXPECT_EQ(app.items[0].value(), "2.502");
  EXPECT_EQ(app.items[1].value(), "14.7");
  EXPECT_EQ(app.items[2].value(), "");
  EXPECT_EQ(app.items[1].text(), "2\tB\tPicNic\t\t14.7\t127.0.0.2\t" + kPort5);
  EXPECT_EQ(board.calls,
            (std::vector<std::string>{"127.0.0.1", "read:127.0.0.1:5:0", "127.0.0.2", "read:127.0.0.2:5:5"}));
  EXPECT_EQ(views.count("redraw"), 1);
  EXPECT_EQ(ui.yields, 3);  // one yield per evaluated item
  EXPECT_FALSE(ui.busy);
  EXPECT_TRUE(ui.shown.empty());
}

// A cycle asks each board once for every channel its items need; each item
// still takes its reading in its turn (one yield each), under the failure
// policy of its own, and a dead board gives each of its items the failure.
TEST(CycleBoards, OneExchangePerBoardAndThePolicyPerItem) {
  struct Case {
    int policy;
    std::vector<std::string> spans;  // the exchanges of one cycle
    const char* dead;                // the value of both items of the dead board
  } cases[] = {
      {0, {"127.0.0.1:0,3", "127.0.0.3:1,2", "127.0.0.2:5"}, "Err6"},
      // The retries ask the dead board again, twice in the whole cycle.
      {1, {"127.0.0.1:0,3", "127.0.0.3:1,2", "127.0.0.3:1,2", "127.0.0.3:1,2", "127.0.0.2:5"}, "Err7"},
      {2, {"127.0.0.1:0,3", "127.0.0.3:1,2", "127.0.0.2:5"}, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    TestApp t;
    App& app = t.app;
    FakeUi& ui = t.ui;
    FakeBoard board;
    Acquisition acq(acquisitionContext(app));
    acq.setBoard(&board);
    app.options.failurePolicy = c.policy;
    const char* const rows[] = {
        "1\tA\tPicNic\t\told\t127.0.0.1\tPort0",
        "2\tF\tPicNic\t\told\t127.0.0.3\tPort1",
        "3\tB\tPicNic\t\told\t127.0.0.2\tPort5",
        "4\tC\tPicNic\t\told\t127.0.0.1\tPort3",
        "5\tS\t式\ts\t\t1+1\t",
        "6\tD\tPicNic\t\told\t127.0.0.1\tPort0",
        "7\tE\tPicNic\t\told\t127.0.0.2\t",
        "8\tG\tPicNic\t\told\t127.0.0.3\tPort2",
    };
    for (const char* r : rows) addItem(app.items, r);
    for (int k = 0; k < 8; ++k) app.items.setValue(k, std::string(app.items[k].value()));
    for (int cycle = 0; cycle < 2; ++cycle) {
      // Board 1 answers channel 0 then channel 3; board 3 fails every read.
      board.answers["127.0.0.1"] = {{1023, 0}, {0, 0}};
      board.answers["127.0.0.2"] = {{30, 0}};
      board.answers["127.0.0.3"] = {{0, 6}, {0, 6}, {0, 6}, {0, 6}, {0, 7}};
      board.spans.clear();
      ui.yields = 0;
      ASSERT_TRUE(acq.runCycle());
      EXPECT_EQ(board.spans, c.spans) << "cycle " << cycle;
      // (No script engine here: the script item stays empty.)
      const std::vector<std::string> values{"5", c.dead, "14.7", "0", "", "5", "", c.dead};
      for (int k = 0; k < 8; ++k) EXPECT_EQ(app.items[k].value(), values[k]) << k;
      EXPECT_EQ(ui.yields, 7 + (c.policy == 1 ? 4 : 0) + 2);  // board items, retries, two script passes
      // The policy's note for each item of the dead board, none for the others.
      const std::string log = t.eventLog();
      EXPECT_NE(log.find("(F="), std::string::npos);
      EXPECT_NE(log.find("(G="), std::string::npos);
      EXPECT_EQ(log.find("(A="), std::string::npos);
    }
    // One item alone (the editor's preview) reads its own channel only.
    board.calls.clear();
    board.spans.clear();
    EXPECT_EQ(acq.evaluateItem(app.items[3]), "0");
    EXPECT_EQ(board.calls, (std::vector<std::string>{"127.0.0.1", "read:127.0.0.1:5:3"}));
    EXPECT_TRUE(board.spans.empty());
  }
}

// Every item of a cycle is evaluated under the hourglass, with one yield
// each; the cursor goes up once for the cycle, not once per item (on a
// window system each change of the cursor costs a round trip).
TEST(CycleCursor, HourglassFromTheFirstItemToTheLast) {
  struct CursorUi : FakeUi {
    int raised = 0;
    std::vector<bool> busyAtYield;
    void setBusy(bool b) override {
      if (b && !busy) ++raised;
      FakeUi::setBusy(b);
    }
    void yield() override {
      busyAtYield.push_back(busy);
      FakeUi::yield();
    }
  };
  BasicTestApp<CursorUi> t;
  CursorUi& ui = t.ui;
  App& app = t.app;
  FakeBoard board;
  FakeScript script;
  Acquisition acq{acquisitionContext(app)};
  acq.setBoard(&board);
  acq.setScript(&script);
  addItem(app.items, "1\tA\tPicNic\t\t\t127.0.0.1\t" + kPort0);
  addItem(app.items, "2\tS\t式\ts\t\t1+1");
  addItem(app.items, "3\tB\tPicNic\t\t\t127.0.0.1\t" + kPort0);
  board.answers["127.0.0.1"] = {{512, 0}, {512, 0}};
  ASSERT_TRUE(acq.runCycle());
  EXPECT_EQ(ui.busyAtYield, std::vector<bool>(4, true));  // two boards, the script item twice
  EXPECT_EQ(ui.raised, 1);
  EXPECT_FALSE(ui.busy);
  // One item alone (the editor's preview) has its own hourglass.
  EXPECT_EQ(acq.evaluateItem(app.items[1]), "0");
  EXPECT_EQ(ui.raised, 2);
  EXPECT_EQ(ui.busyAtYield.back(), true);
  EXPECT_FALSE(ui.busy);
}

TEST_F(Cycle, FailurePolicies) {
  struct Case {
    int policy;
    int zeroRule;
    std::deque<BoardReading> reads;
    const char* value;
    int reads_done;
    const char* note;
  } cases[] = {
      {0, 0, {{0, 6}}, "Err6", 1, "値取得エラーがありました"},
      {1, 0, {{0, 6}, {0, 6}, {0, 7}}, "Err7", 3, "値取得エラーがありましたので、再度トライしました"},
      {1, 0, {{0, 6}, {1023, 0}}, "5", 2, "値取得エラーがありましたので、再度トライしました"},
      {1, 1, {{0, 0}, {0, 0}}, "0", 2, "値取得エラーがありましたので、再度トライしました"},
      {2, 0, {{0, 6}}, "1.5", 1, "値取得エラーがありましたので、前回の値を繁栄させました"},
      {2, 1, {{0, 0}}, "1.5", 1, "値取得エラーがありましたので、前回の値を繁栄させました"},
      {2, 0, {{0, 0}}, "0", 1, nullptr},  // zero rule off: the 0 stays
      {0, 0, {{100, 0}}, "0.489", 1, nullptr},
  };
  for (auto& c : cases) {
    TestApp t;
    App& a = t.app;
    Acquisition q(acquisitionContext(a));
    FakeBoard b;
    q.setBoard(&b);
    a.options.failurePolicy = c.policy;
    a.options.zeroIsFailure = c.zeroRule;
    addItem(a.items, "1\tV\tPicNic\t\t1.5\t127.0.0.1\t" + kPort0);
    a.items.setValue(0, "1.5");
    b.answers["127.0.0.1"] = c.reads;
    q.runCycle();
    EXPECT_EQ(a.items[0].value(), c.value) << c.policy << "/" << c.zeroRule;
    EXPECT_EQ(a.items[0].text(), "1\tV\tPicNic\t\t" + std::string(c.value) + "\t127.0.0.1\t" + kPort0);
    EXPECT_EQ(static_cast<int>(b.calls.size()), 2 * c.reads_done) << c.policy;
    std::string log = t.eventLog();
    if (c.note) EXPECT_NE(log.find(std::string(":") + c.note + "(V="), std::string::npos) << log;
    else EXPECT_EQ(log, "");
  }
}

TEST_F(Cycle, ScriptItemsGetTwoPassesSoOrderDoesNotMatter) {
  // A (row 1) uses B (row 2): the second pass sees B's new value.
  addItem(app.items, "1\tA\t式\ta\t\tb+1");
  addItem(app.items, "2\tB\t式\tb\t\t41");
  struct OrderScript : ScriptEngine {
    std::string evaluate(const std::string& e, const ItemTable& t) override {
      if (e == "41") return "41";
      std::string b = t[1].value();
      return b.empty() ? "1" : std::to_string(std::stoi(b) + 1);
    }
  } order;
  acq.setScript(&order);
  acq.runCycle();
  EXPECT_EQ(app.items[0].value(), "42");
  EXPECT_EQ(app.items[0].text(), "1\tA\t式\ta\t42\tb+1");
}

TEST_F(Cycle, NumericInputKeepsItsValueAndWebCounterCounts) {
  addItem(app.items, "1\tN\t数値入力\t\t7\t\t");
  addItem(app.items, "2\tW\tWebText\t\t\thttp://127.0.0.1:1/\tABC\t1\t3");
  app.toolBox.numericValue = "99";
  web.pages = {"", "", "xxABC123.45XYZ"};
  acq.runCycle();
  EXPECT_EQ(acq.webCounter(), "1");
  acq.runCycle();
  EXPECT_EQ(acq.webCounter(), "2");
  acq.runCycle();
  EXPECT_EQ(acq.webCounter(), "");
  EXPECT_EQ(app.items[1].value(), "23.");
  EXPECT_EQ(views.of({"webValueShown"}),
            (std::vector<std::string>{"webValueShown()", "webValueShown()", "webValueShown(23.)"}));
  EXPECT_EQ(app.items[0].value(), "7");  // the cycle never reads numeric-input items
}

TEST_F(Cycle, ValuesWithTabsOrLineEndsKeepTheirItemsIntact) {
  // A script result with a TAB, and a page whose cut text forges the rest of
  // the web item's record: both stay values, cycle after cycle.
  addItem(app.items, "1\tS\t式\ts\t\tsplit");
  addItem(app.items, "2\tW\tWebText\tw\t\thttp://127.0.0.1:1/page\tKEY\t1\t60");
  script.values["split"] = "x\ty\r\n";
  for (int i = 0; i < 3; ++i) web.pages.push_back("KEY:v\thttp://127.0.0.1:1/evil\tEVIL\t1\t4\r\nz");
  for (int i = 0; i < 3; ++i) acq.runCycle();
  EXPECT_EQ(web.urls, (std::vector<std::string>(3, "http://127.0.0.1:1/page")));
  EXPECT_EQ(script.calls, (std::vector<std::string>(6, "split")));
  EXPECT_EQ(app.items[0].text(), "1\tS\t式\ts\tx y  \tsplit");
  EXPECT_EQ(app.items[1].text(),
            "2\tW\tWebText\tw\tv http://127.0.0.1:1/evil EVIL 1 4  z\thttp://127.0.0.1:1/page\tKEY\t1\t60");
  EXPECT_EQ(app.items[1].value(), "v http://127.0.0.1:1/evil EVIL 1 4  z");
}

TEST_F(Cycle, NoNestedCycleFromTheYield) {
  boardItem("A", "127.0.0.1", kPort0);
  board.answers["127.0.0.1"] = {{1023, 0}};
  struct ReenteringUi : FakeUi {
    Acquisition* acq = nullptr;
    int nested = 0;
    void yield() override {
      if (acq && !acq->runCycle()) ++nested;
    }
  } rui;
  App a(dir.path(), rui, clock);
  Acquisition q(acquisitionContext(a));
  q.setBoard(&board);
  rui.acq = &q;
  addItem(a.items, "1\tA\tPicNic\t\t\t127.0.0.1\t" + kPort0);
  EXPECT_TRUE(q.runCycle());
  EXPECT_EQ(rui.nested, 1);
  EXPECT_EQ(a.items[0].value(), "5");
}

// A load from the menu during the yield of an item's evaluation replaces the
// table: the item is read as it stands after the yield, never from the
// record it replaced.
TEST_F(Cycle, ItemReplacedDuringTheYieldIsReadAsItIsNow) {
  struct LoadingUi : FakeUi {
    ItemTable* items = nullptr;
    void yield() override {
      if (!items) return;
      std::vector<ItemRecord> loaded;
      for (int i = 1; i <= 64; ++i)
        loaded.push_back(ItemRecord::parse(std::to_string(i) + "\tL\tPicNic\t\t\t127.0.0.2\t" + kPort5));
      items->assign(std::move(loaded));
      items = nullptr;
    }
  } lui;
  App a(dir.path(), lui, clock);
  Acquisition q(acquisitionContext(a));
  q.setBoard(&board);
  addItem(a.items, "1\tA\tPicNic\t\t\t127.0.0.1\t" + kPort0);
  board.answers["127.0.0.1"] = {{1023, 0}};
  board.answers["127.0.0.2"] = {{30, 0}};
  lui.items = &a.items;
  EXPECT_TRUE(q.runCycle());
  ASSERT_EQ(a.items.size(), 64);
  // The new items' board is asked once, as any board in a cycle.
  EXPECT_EQ(board.calls, (std::vector<std::string>{"127.0.0.2", "read:127.0.0.2:5:5"}));
  EXPECT_EQ(a.items[0].text(), "1\tL\tPicNic\t\t14.7\t127.0.0.2\t" + kPort5);
  EXPECT_EQ(a.items[63].value(), "14.7");
}

TEST(WebText, Cutting) {
  struct Case {
    std::string page, keyword;
    int skip, take;
    const char* want;
    bool fetched;
  } cases[] = {
      {"ABC123.45XYZ", "ABC", 1, 3, "23.", true},
      {"ABC123.45XYZ", "ABC", 0, 3, "", false},
      {"ABC123.45XYZ", "ABC", 1, 0, "", false},
      {"ABC123.45XYZ", "", 1, 3, "", false},
      {"ABC123.45XYZ", "XY", 1, 10, "", true},      // start past the end
      {"ABC123.45XYZ", "45", 1, 10, "YZ", true},    // take past the end
      {"ABC123.45XYZ", "NOPE", 1, 3, "23.", true},  // missing keyword: from 4 + 1 + 1
      {"abc", "ABC", 1, 3, "", true},
  };
  for (auto& c : cases) {
    FakeWeb web;
    web.pages = {c.page};
    EXPECT_EQ(cutWebText(web, "http://127.0.0.1/", c.keyword, c.skip, c.take), c.want) << c.keyword << c.skip;
    EXPECT_EQ(web.urls.size(), c.fetched ? 1u : 0u);
  }
  // Positions count characters of the decoded page, not bytes.
  FakeWeb web;
  web.pages = {toCp932(std::string(600, 'x') + "円相場：ドル円 151.25 円")};
  EXPECT_EQ(cutWebText(web, "http://127.0.0.1/", "ドル円", 1, 6), "151.25");
}
