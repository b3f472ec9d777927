// Writes a log of many measurements with the data logger itself, to try the
// trend window on a big log:
//   trend_log_maker FILE ROWS [sqlite|csv] [TABLE]
// Ten items: "日時" (the measurement's date-time text, one second apart from
// 2026/11/01 0:00:00), a voltage, a temperature and seven more values; one
// row in 500 has a failed read ("Err3") and one in 997 an empty value.
// Every row is its own commit as in a run, so a million rows take a while on
// a disk that syncs (a few seconds on /dev/shm).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "vantor/base/vbconv.h"
#include "vantor/core/app.h"
#include "vantor/engine/console_ui.h"
#include "vantor/logging/data_logger.h"
#include "vantor/trend/time_text.h"

using namespace vantor;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: trend_log_maker FILE ROWS [sqlite|csv] [TABLE]\n";
    return 64;
  }
  const std::string path = argv[1];
  const long rows = std::atol(argv[2]);
  const std::string format = argc > 3 && std::string(argv[3]) == "csv" ? "CSV" : "SQLite";
  ConsoleUi ui(std::cerr);
  SystemClock clock;
  App app(".", ui, clock);
  app.options.logData = 1;
  app.options.logFormat = format;
  app.options.logPath = path;
  app.options.tableName = argc > 4 ? argv[4] : "新規テーブル";
  const char* names[] = {"日時", "電圧", "温度", "電圧(mV)", "流量", "圧力", "湿度", "回転数", "電流", "設定値"};
  for (int i = 0; i < 10; ++i)
    app.items.append(ItemRecord::parse(std::to_string(i + 1) + "\t" + names[i] + "\t数値入力\t\t\t\t"));
  DataLogger logger;
  if (!logger.prepare(app.items, logOptions(app), app.ui())) return 1;
  const double start = trend::toSeconds(DateTime{2026, 11, 1, 0, 0, 0});
  double walk = 0;
  unsigned seed = 1;
  for (long r = 0; r < rows; ++r) {
    const double t = static_cast<double>(r);
    seed = seed * 1103515245u + 12345u;
    walk += (static_cast<double>(seed >> 16 & 0x7fff) / 32767.0 - 0.5) * 0.02;
    const double volts = 2.5 + 1.9 * std::sin(t * 2 * M_PI / 20) + 0.2 * std::sin(t / 3600.0);
    const double values[] = {volts,
                             25 + 3 * std::sin(t * 2 * M_PI / 86400) + walk,
                             std::round(volts * 1000),
                             10 + std::sin(t / 600.0),
                             101.3 + 0.5 * std::cos(t / 7200.0),
                             50 + 20 * std::sin(t / 43200.0),
                             1500 + 100 * std::sin(t / 60.0),
                             0.5 + 0.1 * std::sin(t / 5.0),
                             250};
    app.items.setValue(0, defaultDateTimeText(trend::fromSeconds(start + t)));
    for (int i = 0; i < 9; ++i) {
      std::string text = singleToText(values[i]);
      if (i == 0 && r % 500 == 7) text = "Err3";
      if (i == 1 && r % 997 == 5) text = "";
      app.items.setValue(i + 1, text);
    }
    AppendResult a = logger.append(app.items, logOptions(app), app.ui());
    if (!a.written) {
      std::cerr << "row " << r << " not written: " << a.cause << "\n";
      return 1;
    }
    if (r % 100000 == 0 && r) std::cerr << r << " rows\n";
  }
  logger.close();
  return 0;
}
