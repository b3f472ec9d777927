#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app_fixture.h"
#include "run_fakes.h"
#include "sim_launcher.h"
#include "vantor/board/modbus_board.h"

using namespace vantor;
using namespace vantor::test;

namespace {

const std::string kPort0 = "Port0 電圧(PinNumber:1-26)";
const std::string kPort5 = "Port5 温度(基盤上のセンサー)";

bool startSim(boardsim::Launcher& s, const std::string& listen, std::vector<std::string> extra) {
  std::vector<std::string> argv{BOARDSIM_PATH, "--listen", listen};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return s.start(argv);
}

}  // namespace

TEST(CycleOnSimulator, TwoBoardsAClosedPortAndASilentBoard) {
  boardsim::Launcher a, b, silent;
  ASSERT_TRUE(startSim(a, "127.0.0.1:0", {"-s", "0=const:1023", "-s", "5=const:30"})) << a.output();
  const std::string port = std::to_string(a.port());
  ASSERT_TRUE(startSim(b, "127.0.0.2:" + port, {"-s", "0=const:512"})) << b.output();
  ASSERT_TRUE(startSim(silent, "127.0.0.3:" + port, {"-s", "0=const:1", "--no-answer"})) << silent.output();

  TestApp t;
  App& app = t.app;
  ModbusBoardSettings settings;
  settings.port = a.port();
  ModbusBoardControl board(settings);
  Acquisition acq(acquisitionContext(app));
  acq.setBoard(&board);

  addItem(app.items, "1\tA0\tPicNic\t\t\t127.0.0.1\t" + kPort0);
  addItem(app.items, "2\tB0\tPicNic\t\t\t127.0.0.2\t" + kPort0);
  addItem(app.items, "3\tsilent\tPicNic\t\t\t127.0.0.3\t" + kPort0);
  addItem(app.items, "4\tclosed\tPicNic\t\t\t127.0.0.4\t" + kPort0);  // nothing listens there
  addItem(app.items, "5\tA5\tPicNic\t\t\t127.0.0.1\t" + kPort5);

  // A board that never answers costs one response time-out; the cycle ends.
  ASSERT_TRUE(acq.runCycle());

  EXPECT_EQ(app.items[0].value(), "5");
  EXPECT_EQ(app.items[1].value(), "2.502");
  EXPECT_EQ(app.items[2].value(), "Err" + std::to_string(kBoardErrTimeout));
  EXPECT_EQ(app.items[3].value(), "Err" + std::to_string(kBoardErrRefused));
  EXPECT_EQ(app.items[4].value(), "14.7");  // the cycle went on after the failures
  EXPECT_EQ(t.views.count("redraw"), 1);
}

namespace {

// Three boards on one port (the third never answers) and items over all
// their channels in mixed order, each board more than once; the first item
// is on the second board, the second on the first.
struct DyingUi : FakeUi {
  std::function<void()> atYield;
  void yield() override {
    FakeUi::yield();
    if (atYield) atYield();
  }
};
struct ThreeBoards : BasicTestApp<DyingUi> {
  boardsim::Launcher sims[3];
  std::unique_ptr<ModbusBoardControl> board;
  Acquisition acq{acquisitionContext(app)};

  // False (with the simulators' output in `problem`) when a board did not start.
  bool start(std::string& problem) {
    const bool ok =
        startSim(
            sims[0], "127.0.0.1:0",
            {"-s", "0=const:1023", "-s", "1=const:11", "-s", "2=const:22", "-s", "3=const:33", "-s", "5=const:30"}) &&
        startSim(
            sims[1], "127.0.0.2:" + std::to_string(sims[0].port()),
            {"-s", "0=const:512", "-s", "1=const:44", "-s", "2=const:55", "-s", "3=const:66", "-s", "5=const:40"}) &&
        startSim(sims[2], "127.0.0.3:" + std::to_string(sims[0].port()), {"--no-answer"});
    if (!ok) {
      problem = sims[0].output() + sims[1].output() + sims[2].output();
      return false;
    }
    ModbusBoardSettings settings;
    settings.port = sims[0].port();
    settings.responseTimeoutMs = 200;
    board = std::make_unique<ModbusBoardControl>(settings);
    acq.setBoard(board.get());
    const char* const ports[5] = {"Port0", "Port1", "Port2", "Port3", "Port5"};
    int id = 1;
    for (int round = 0; round < 2; ++round)
      for (int p = 0; p < 5; ++p)
        for (int b : {1, 0, 2}) {
          if (b == 2 && p > 1) continue;
          addItem(app.items, std::to_string(id) + "\tI" + std::to_string(id) + "\tPicNic\t\t\t127.0.0." +
                                 std::to_string(b + 1) + "\t" + ports[(p + round) % 5]);
          ++id;
        }
    return true;
  }
  long requests(int b) { return sims[b].requests(); }
};

}  // namespace

// A cycle sends one request to each board, and every item gets what a read
// of its own gives; the silent board costs one time-out per cycle and gives
// each of its items the time-out.
TEST(CycleOnSimulator, OneRequestPerBoardPerCycle) {
  ThreeBoards t;
  std::string problem;
  ASSERT_TRUE(t.start(problem)) << problem;
  const int items = t.app.items.size();
  std::vector<std::string> alone;
  for (int k = 0; k < items; ++k) alone.push_back(t.acq.evaluateItem(t.app.items[k]));
  const long before[3] = {t.requests(0), t.requests(1), t.requests(2)};
  EXPECT_EQ(before[2], 4);  // four items on the silent board, read one by one
  for (int cycle = 1; cycle <= 3; ++cycle) {
    ASSERT_TRUE(t.acq.runCycle());
    for (int b = 0; b < 3; ++b) EXPECT_EQ(t.requests(b) - before[b], cycle) << "board " << b;
  }
  for (int k = 0; k < items; ++k) {
    EXPECT_EQ(t.app.items[k].value(), alone[k]) << t.app.items[k].text();
    if (t.app.items[k].boardAddress() == "127.0.0.3") EXPECT_EQ(alone[k], "Err" + std::to_string(kBoardErrTimeout));
    else EXPECT_EQ(alone[k].rfind("Err", 0), std::string::npos) << alone[k];
  }
}

// A board that stops while the cycle runs: before its request its items get
// the failure in this cycle; after it, they keep this cycle's answer and
// fail in the next. The other boards go on.
TEST(CycleOnSimulator, BoardThatDiesMidCycle) {
  const std::string lost = "Err" + std::to_string(kBoardErrRefused);
  for (int dieAtYield : {1, 2}) {
    SCOPED_TRACE(dieAtYield);
    ThreeBoards t;
    std::string problem;
    ASSERT_TRUE(t.start(problem)) << problem;
    ASSERT_TRUE(t.acq.runCycle());  // connections open, as in a running measurement
    int yields = 0;
    t.ui.atYield = [&] {
      if (++yields == dieAtYield) t.sims[1].stop();
    };
    ASSERT_TRUE(t.acq.runCycle());
    t.ui.atYield = nullptr;
    for (int cycle = 0; cycle < 2; ++cycle) {
      for (const ItemRecord& item : t.app.items) {
        if (item.boardAddress() == "127.0.0.2") {
          EXPECT_EQ(item.value() == lost, cycle == 1 || dieAtYield == 1) << item.text();
        }
        if (item.boardAddress() == "127.0.0.1") {
          EXPECT_EQ(item.value().rfind("Err", 0), std::string::npos);
        }
      }
      ASSERT_TRUE(t.acq.runCycle());
    }
  }
}
