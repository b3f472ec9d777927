#pragma once
// A large plant as a settings file: n items, every fifth a board item read
// from one of four boards (127.0.0.1 .. 127.0.0.4, one port), the others "式"
// items over them (some over other script items below them, so that the
// second script pass matters), one bound sheet object per item, data and
// event logging off. Written with the program's own Save, as a user's file.
#include <sstream>
#include <string>
#include <vector>

#include "vantor/engine/console_ui.h"
#include "vantor/engine/engine.h"

namespace vantor::bench {

inline constexpr int kPlantBoards = 4;

inline const char* const kPorts[] = {"Port0 電圧(PinNumber:1-26)", "Port1 電圧(PinNumber:2-25)",
                                     "Port2 電圧(PinNumber:3-24)", "Port3 電圧(PinNumber:4-23)",
                                     "Port5 温度(基盤上のセンサー)"};

class StillTimer final : public Timer {
 public:
  void start(std::int64_t) override {}
  void stop() override {}
};

inline unsigned next(unsigned& seed, unsigned n) {
  seed = seed * 1103515245u + 12345u;
  return (seed >> 8) % n;
}

// Writes the plant of `n` items to a .pnm with the program's own Save.
inline bool writePlant(int n, const std::string& folder, const std::string& path, int sheetWidth = 1500,
                       int sheetHeight = 1000, const std::string& refresh = "1") {
  std::ostringstream quiet;
  ConsoleUi ui(quiet);
  SystemClock clock;
  StillTimer timer;
  Engine e(folder, ui, clock, timer);
  e.app.options.sheetWidth = std::to_string(sheetWidth);
  e.app.options.sheetHeight = std::to_string(sheetHeight);
  e.app.options.eventLog = 0;
  e.app.options.logData = 0;
  e.app.options.refreshTime = refresh;
  const int boardItems = n / 5;
  unsigned seed = 2024;
  std::vector<std::string> objects;
  e.app.items.assign(n, [&](int index) {
    const int i = index + 1;  // the items are numbered from 1 here
    const std::string id = std::to_string(i);
    const int k = (i - 1) / 5;  // board item k, then four script items over the boards
    if ((i - 1) % 5 == 0) {
      const std::string address = "127.0.0." + std::to_string(1 + k % kPlantBoards);
      // A bar that grows with the reading: X2 measured from the fixed X1.
      const unsigned x = next(seed, sheetWidth - 100), y = next(seed, sheetHeight - 10);
      objects.push_back("Box f#" + std::to_string(x) + ",f#" + std::to_string(y) + ",a入力" + std::to_string(k) +
                        "#0,f#" + std::to_string(y + 8) + ",FF8000,F");
      return ItemRecord::parse(id + "\t入力" + std::to_string(k) + "\tPicNic\tv" + std::to_string(k) + "\t\t" +
                               address + "\t" + kPorts[k % 5]);
    }
    const int m = i - 1 - (k + 1);  // script items numbered from 0
    auto v = [&] { return "v" + std::to_string(next(seed, static_cast<unsigned>(boardItems))); };
    std::string expression;
    switch (m % 4) {
      case 0: expression = "Round((" + v() + " + " + v() + ") * 1.5 - " + v() + ", 3)"; break;
      case 1: expression = v() + " * 100 / 5 + " + v(); break;
      case 2: expression = "Abs(" + v() + " - " + v() + ") + Sqr(" + v() + ")"; break;
      default:
        // Over two script items above it: the second pass brings them in.
        expression = m >= 2 ? "(s" + std::to_string(next(seed, static_cast<unsigned>(m))) + " + s" +
                                  std::to_string(next(seed, static_cast<unsigned>(m))) + ") / 2"
                            : v();
        break;
    }
    const unsigned x = next(seed, sheetWidth - 60), y = 20 + next(seed, sheetHeight - 20);
    if (m % 2 == 0) {
      objects.push_back("Text 9,ＭＳ ゴシック,0," + std::to_string(x) + "," + std::to_string(y) + ",i,計算" +
                        std::to_string(m));
    } else {
      // A pointer: Y2 measured from the fixed Y1.
      objects.push_back("Line f#" + std::to_string(x) + ",f#" + std::to_string(y) + ",f#" + std::to_string(x + 10) +
                        ",a計算" + std::to_string(m) + "#0,FF");
    }
    return ItemRecord::parse(id + "\t計算" + std::to_string(m) + "\t式\ts" + std::to_string(m) + "\t\t" + expression +
                             "\t");
  });
  e.sheet.objects.loadFileLines(objects);
  return e.settings.exportFile(path);
}

}  // namespace vantor::bench
