#include <gtest/gtest.h>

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

  TempDir dir;
  FakeUi ui;
  FakeClock clock;
  CountingViews views;
  App app(dir.path(), ui, clock);
  app.setViews(&views);
  ModbusBoardSettings settings;
  settings.port = a.port();
  ModbusBoardControl board(settings);
  Acquisition acq(app);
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
  EXPECT_EQ(views.redraws, 1);
}
