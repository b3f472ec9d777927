// The log readers against logs that the data logger wrote.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#include "logger_fixture.h"
#include "vantor/base/cp932.h"
#include "vantor/logging/log_format.h"
#include "vantor/trend/log_reader.h"
#include "vantor/trend/time_text.h"

using namespace vantor;
using namespace vantor::trend;

namespace {

const double G = kGap;
const std::string kTable = "計測 ログ 2024";
const std::vector<std::string> kNames = {"日時", "電圧", "温度 \"外\",北", "状態"};
// Six measurements: a failed read, an empty value, a row without its time,
// a value with a comma (no number) and a text item.
const std::vector<std::vector<std::string>> kRows = {
    {"2024/03/05 7:08:09", "2.5", "21.5", "運転"},   {"2024/03/05 7:08:10", "Err5", "21.6", "運転"},
    {"2024/03/05 7:08:11", "", "21.7", "停止"},      {"", "2.75", "21.8", ""},
    {"2024/03/05 7:08:13", "1,234.5", "-3e-2", "x"}, {"2024/03/05 7:08:14", "2.25", "21.9", ""},
};

struct Reader : test::LoggerTest {
  // Writes kRows (or `rows`) with the data logger in `format`.
  void writeLog(const std::string& format, const std::vector<std::vector<std::string>>& rows = kRows) {
    app.options.logFormat = format;
    app.options.logPath = dir.file(format == "CSV" ? "log.csv" : "log.db");
    app.options.tableName = kTable;
    app.options.addRemarks = 1;
    if (app.items.size() == 0) items(kNames);
    ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
    for (const auto& r : rows) {
      setValues(r);
      ASSERT_TRUE(logger.append(app.items, logOptions(app), app.ui()).written);
    }
    logger.close();
  }
  LoadRequest request(const std::string& format, TimeSource time) {
    LoadRequest r;
    r.path = app.options.logPath;
    r.kind = format == "CSV" ? LogKind::Csv : LogKind::Sqlite;
    r.table = kTable;
    r.time = std::move(time);
    return r;
  }
  static LoadResult load(const LoadRequest& r) {
    LoadProgress progress;
    return loadLog(r, progress);
  }
};

TimeSource byRow() { return TimeSource{TimeSource::Row, "", 0, 1}; }
TimeSource byColumn(const std::string& name) { return TimeSource{TimeSource::Column, name, 0, 1}; }

std::vector<std::string> names(const History& h) {
  std::vector<std::string> n;
  for (int c = 0; c < h.columns(); ++c) n.push_back(h.name(c));
  return n;
}
std::vector<double> xs(const History& h) {
  std::vector<double> v;
  for (std::size_t i = 0; i < h.size(); ++i) v.push_back(h.x(i));
  return v;
}
void expectColumn(const History& h, const std::string& name, const std::vector<double>& want, const std::string& what) {
  const int c = h.find(name);
  ASSERT_GE(c, 0) << what << " " << name;
  ASSERT_EQ(h.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const double got = h.y(c, i);
    EXPECT_TRUE((isGap(got) && isGap(want[i])) || got == want[i]) << what << " " << name << " row " << i << ": " << got;
  }
}

}  // namespace

TEST_F(Reader, LogsOfBothFormatsReadBackWithTheirTimesGapsAndErrors) {
  const double t = toSeconds(DateTime{2024, 3, 5, 7, 8, 9});
  for (const std::string format : {"SQLite", "CSV"}) {
    SCOPED_TRACE(format);
    writeLog(format);
    const std::string before = test::slurp(app.options.logPath);

    LogFile file = inspectLog(app.options.logPath);
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.kind, format == "CSV" ? LogKind::Csv : LogKind::Sqlite);
    if (format == "SQLite") {
      EXPECT_EQ(file.tables, (std::vector<std::string>{kTable}));
    }
    LogTable table = inspectTable(app.options.logPath, file.kind, kTable);
    ASSERT_EQ(table.error, "");
    std::vector<std::string> columns = kNames;
    columns.push_back("備考");  // a new table gets the remark column; the CSV log none
    if (format == "CSV") columns.pop_back();
    EXPECT_EQ(table.columns, columns);
    EXPECT_EQ(table.timeColumns, (std::vector<std::string>{"日時"}));
    EXPECT_EQ(table.rows, 6);  // SQLite: the last row id; CSV: from the size of the records seen

    // Times from the date-time item: the row without one is left out; the
    // text item, the remark and the time column itself draw nothing.
    LoadResult r = load(request(format, byColumn("日時")));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.rows, 6u);
    EXPECT_EQ(r.untimed, 1u);
    EXPECT_FALSE(r.reordered);
    const History& h = r.history;
    EXPECT_EQ(h.xKind(), XKind::Time);
    EXPECT_EQ(names(h), (std::vector<std::string>{"電圧", "温度 \"外\",北"}));
    EXPECT_EQ(xs(h), (std::vector<double>{t, t + 1, t + 2, t + 4, t + 5}));
    expectColumn(h, "電圧", {2.5, G, G, G, 2.25}, "by time");
    expectColumn(h, "温度 \"外\",北", {21.5, 21.6, 21.7, -0.03, 21.9}, "by time");

    // Row numbers, a range of them, and the newest rows within a capacity.
    r = load(request(format, byRow()));
    EXPECT_EQ(r.history.xKind(), XKind::Row);
    EXPECT_EQ(xs(r.history), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    expectColumn(r.history, "電圧", {2.5, G, G, 2.75, G, 2.25}, "by row");
    LoadRequest range = request(format, byRow());
    range.from = 2;
    range.to = 4;
    r = load(range);
    EXPECT_EQ(xs(r.history), (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(r.outside, 2u);  // the first row, and the one after the range where reading stops
    LoadRequest newest = request(format, byRow());
    newest.capacity = 2;
    r = load(newest);
    EXPECT_EQ(xs(r.history), (std::vector<double>{5, 6}));
    EXPECT_EQ(r.dropped, 4u);

    // A start and an interval.
    r = load(request(format, TimeSource{TimeSource::Interval, "", t, 0.5}));
    EXPECT_EQ(xs(r.history), (std::vector<double>{t, t + 0.5, t + 1, t + 1.5, t + 2, t + 2.5}));

    // A time column that is not there.
    r = load(request(format, byColumn("時刻")));
    EXPECT_NE(r.error, "");

    // Reading left the log as it was.
    EXPECT_EQ(test::slurp(app.options.logPath), before);
    std::error_code ec;
    EXPECT_EQ(std::filesystem::exists(app.options.logPath + "-wal", ec)
                  ? std::filesystem::file_size(app.options.logPath + "-wal")
                  : 0u,
              0u);
  }
}

TEST_F(Reader, TimesThatGoBackAreSortedAndOtherFilesRefused) {
  writeLog(
      "CSV",
      {{"2024/03/05 7:08:09", "1", "", ""}, {"2024/03/05 7:08:05", "2", "", ""}, {"2024/03/05 7:08:07", "3", "", ""}});
  LoadResult r = load(request("CSV", byColumn("日時")));
  EXPECT_TRUE(r.reordered);
  expectColumn(r.history, "電圧", {2, 3, 1}, "sorted");

  // Neither a database nor text; an empty file; a missing one; a missing table.
  test::TempDir other;
  std::FILE* f = std::fopen(other.file("bin").c_str(), "wb");
  std::fwrite("\x01\x00\x02", 1, 3, f);
  std::fclose(f);
  std::fclose(std::fopen(other.file("empty.csv").c_str(), "wb"));
  for (const std::string& path : {other.file("bin"), other.file("empty.csv"), other.file("none.db")}) {
    LogFile file = inspectLog(path);
    EXPECT_EQ(file.kind, LogKind::Unknown) << path;
    EXPECT_NE(file.error, "") << path;
  }
  writeLog("SQLite");
  LoadRequest missing = request("SQLite", byRow());
  missing.table = "新規テーブル";
  EXPECT_NE(load(missing).error, "");
}

// A load that is cancelled stops at its next look at the flag, with nothing
// kept; the job's thread reads while the caller goes on.
TEST_F(Reader, CancelStopsReadingMidWay) {
  for (const std::string format : {"SQLite", "CSV"}) {
    SCOPED_TRACE(format);
    writeLog(format, {kRows[0]});
    // Many more rows of the same form, added in one go.
    if (format == "SQLite") {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(app.options.logPath.c_str(), &db), SQLITE_OK);
      sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO \"計測 ログ 2024\" VALUES ('2024/03/05 7:08:09', '1.5', '20', '', '')", -1,
                         &st, nullptr);
      for (int i = 0; i < 20000; ++i) {
        sqlite3_step(st);
        sqlite3_reset(st);
      }
      sqlite3_finalize(st);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      sqlite3_close(db);
    } else {
      std::string lines;
      for (int i = 0; i < 20000; ++i) lines += "2024/03/05 7:08:09,1.5,20,,\r\n";
      std::FILE* f = std::fopen(app.options.logPath.c_str(), "ab");
      std::fwrite(lines.data(), 1, lines.size(), f);
      std::fclose(f);
    }
    LoadProgress progress;
    progress.cancel = true;
    LoadResult r = loadLog(request(format, byRow()), progress);
    EXPECT_TRUE(r.cancelled);
    EXPECT_LT(r.rows, 20001u);
    EXPECT_EQ(r.history.size(), 0u);

    LoadJob job(request(format, byRow()));
    while (!job.done()) std::this_thread::yield();
    LoadResult whole = job.take();
    EXPECT_EQ(whole.error, "");
    EXPECT_EQ(whole.history.size(), 20001u);
    EXPECT_EQ(job.fraction(), 1.0);
    std::filesystem::remove(app.options.logPath);
  }
}

// Records split the same however the bytes arrive.
TEST(CsvSplitterTest, RecordsAsTheLoggerWritesThemInAnyChunks) {
  const std::string text =
      "a,b,c,\r\n"
      "1,\"2,5\",,\r\n"                       // a quoted comma; an empty last value
      "\"say \"\"hi\"\"\",\"x\r\ny\",z,\r\n"  // doubled quotes; CR LF inside quotes
      "\r\n"                                  // an empty line
      "4,5\n"                                 // no last comma, LF alone
      "\"\",7,";                              // a quoted empty field; no line end at the end
  using Records = std::vector<std::vector<std::string>>;
  const Records want = {{"a", "b", "c"}, {"1", "2,5", ""}, {"say \"hi\"", "x\r\ny", "z"}, {""}, {"4", "5"}, {"", "7"}};
  auto run = [&](std::size_t chunk) {
    Records got;
    CsvSplitter s;
    std::string buffer;
    std::size_t pos = 0;
    auto take = [&got](const std::vector<std::string_view>& f) {
      got.emplace_back();
      for (auto v : f) got.back().emplace_back(v);
    };
    while (pos < text.size()) {
      buffer += text.substr(pos, chunk);
      pos += chunk;
      buffer.erase(0, s.split(buffer, false, take));
    }
    s.split(buffer, true, take);
    return got;
  };
  for (std::size_t chunk = 1; chunk <= text.size(); ++chunk) EXPECT_EQ(run(chunk), want) << "chunks of " << chunk;
}

// Items of one name each have a column in a CSV log; they are told apart.
TEST_F(Reader, RepeatedNamesOfACsvHeaderAreToldApart) {
  items({"電圧", "電圧", "電圧 (2)"});
  writeLog("CSV", {{"1", "2", "3"}});
  LogTable table = inspectTable(app.options.logPath, LogKind::Csv, "");
  EXPECT_EQ(table.columns, (std::vector<std::string>{"電圧", "電圧 (3)", "電圧 (2)"}));
  LoadResult r = load(request("CSV", byRow()));
  expectColumn(r.history, "電圧 (3)", {2}, "repeated");
  expectColumn(r.history, "電圧 (2)", {3}, "repeated");
}
