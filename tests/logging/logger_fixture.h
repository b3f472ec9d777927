#pragma once
// A measurement run wired to a data logger, and reading a database back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "run_fakes.h"
#include "vantor/logging/data_logger.h"

namespace vantor::test {

struct LoggerHooks : NoRunHooks {
  App& app;
  DataLogger& logger;
  MeasurementRun* run = nullptr;
  LoggerHooks(App& a, DataLogger& l) : app(a), logger(l) {}
  bool prepareLogger() override { return logger.prepare(app.items, logOptions(app), app.ui()); }
  void appendLogRow() override { logger.append(app.items, logOptions(app), app.ui()); }
  void closeLogger() override { logger.close(); }
};

// Every row of a query, NULL as "<null>"; one row "<error: ...>" on failure.
inline std::vector<std::vector<std::string>> query(const std::string& path, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    rows.push_back({std::string("<error: ") + sqlite3_errmsg(db) + ">"});
  } else {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        auto* t = sqlite3_column_text(st, c);
        row.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

inline std::vector<std::string> columnsOf(const std::string& path, const std::string& table) {
  std::string q;
  for (char c : table) q += c == '\'' ? std::string("''") : std::string(1, c);
  std::vector<std::string> names;
  for (auto& r : query(path, "SELECT name FROM pragma_table_info('" + q + "')")) names.push_back(r[0]);
  return names;
}

struct LoggerTest : AppFixture {
  FakeTimer timer;
  FakeScript script;
  Acquisition acq{acquisitionContext(app)};
  MeasurementRun run{app, acq, timer};
  DataLogger logger;
  LoggerHooks hooks{app, logger};

  LoggerTest() {
    acq.setScript(&script);
    run.setHooks(&hooks);
    hooks.run = &run;
    app.options.logData = 1;
    app.options.eventLog = 0;
    app.options.logFormat = "SQLite";
    app.options.logPath = dir.file("log.db");
  }
  // Script items (their value is set with setValues or by `script`).
  void items(const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i)
      addItem(app.items, std::to_string(i + 1) + "\t" + names[i] + "\t式\t\t\tx" + std::to_string(i));
  }
  void setValues(const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) app.items.setValue(static_cast<int>(i), values[i]);
  }
  // Ticks the run until one is due (the first tick after the start only
  // sets the reference); false when none was.
  bool dueTick() {
    for (int i = 0; i < 3; ++i) {
      clock.ms += 2000;
      if (run.tick()) return true;
    }
    return false;
  }
};

}  // namespace vantor::test
