/*
 * Tests the data logger from the outside, through a fixture whose run hooks call prepare, append
 * and close. Each test sets options and items, then either starts a MeasurementRun and steps it
 * with dueTick, or calls the logger directly. It then reads the result back with query, columnsOf
 * or slurp. The SQLite tests cover column and table naming, reuse of existing tables, compaction
 * on every prepare and the refusal messages at start. The CSV tests cover header rules, code page
 * 932 conversion, minimal quoting and the warnings shown when rows are lost. Every message box
 * lands in ui.shown, so a test can assert that there was none or exactly one.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "logger_fixture.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"

using namespace vantor;
using namespace vantor::test;
using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

namespace {

// The table every query below reads when a test leaves app.options.tableName as the fixture set
// it.
const std::string kTable = "新規テーブル";

// Used to assert that no "_tmp" compaction file and no unwanted log file is left behind.
bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

// ---- SQLite ---------------------------------------------------------------

TEST_F(LoggerTest, RunLogsOneRowPerDueTickUnderAnyItemAndTableName) {
  // Each name needs quoting as an identifier: a space, a double quote, brackets, an apostrophe and
  // an SQL keyword.
  const Names names = {"温度", "a b", "say \"hi\"", "[x]", "it's", "select"};
  items(names);
  // The query below writes this name by hand with its inner quotes doubled, which is the form
  // quoteIdentifier produces.
  app.options.tableName = "log \"2024\" [一]";
  // items() binds item i to script key "x" + i, so the six columns read v0..v5 until x0 is
  // overwritten in the loop.
  for (int i = 0; i < 6; ++i) script.values["x" + std::to_string(i)] = "v" + std::to_string(i);

  // start prepares the logger and takes the first measurement; that measurement writes no row.
  run.start();
  ASSERT_TRUE(app.measuring);
  EXPECT_TRUE(logger.databaseOpen());
  // x0 changes each time, so the three rows hold 20, 21 and 22 and show that values are read per
  // tick rather than once.
  for (int t = 0; t < 3; ++t) {
    script.values["x0"] = std::to_string(20 + t);
    ASSERT_TRUE(dueTick());
  }
  // Stopping the run closes the logger, so databaseOpen must be false right after it.
  run.stopRun();
  EXPECT_FALSE(logger.databaseOpen());
  EXPECT_TRUE(ui.shown.empty());

  // Three rows: the start's own measurement writes none, each due tick one.
  EXPECT_EQ(columnsOf(app.options.logPath, app.options.tableName), names);
  // ORDER BY rowid pins the rows to insertion order, so the comparison follows tick order.
  EXPECT_EQ(query(app.options.logPath, "SELECT * FROM \"log \"\"2024\"\" [一]\" ORDER BY rowid"),
            (Rows{{"20", "v1", "v2", "v3", "v4", "v5"},
                  {"21", "v1", "v2", "v3", "v4", "v5"},
                  {"22", "v1", "v2", "v3", "v4", "v5"}}));
  // The compaction done by prepare at start must leave no "_tmp" file beside the database.
  EXPECT_FALSE(exists(app.options.logPath + "_tmp"));
}

TEST_F(LoggerTest, RemarkColumnComesLastAndStaysEmpty) {
  items({"温度", "湿度"});
  // With remarks on, a 備考 column follows the items; it is written as an empty string, not NULL, as
  // the "" in the expected row shows.
  app.options.addRemarks = 1;
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({"1", "2"});
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  EXPECT_EQ(columnsOf(app.options.logPath, kTable), (Names{"温度", "湿度", "備考"}));
  EXPECT_EQ(query(app.options.logPath, "SELECT * FROM 新規テーブル"), (Rows{{"1", "2", ""}}));
}

// The table is created beforehand with one item column (湿度) and one column (日時) that matches no
// item.
TEST_F(LoggerTest, ExistingTableIsUsedUnchangedAndGetsOnlyItsFields) {
  {
    sqlite3* db = nullptr;
    sqlite3_open(app.options.logPath.c_str(), &db);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE 新規テーブル (湿度 TEXT, 日時 TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Another table whose name differs only in case does not count as it.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE Log (a TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  items({"温度", "湿度", "気圧"});
  app.options.addRemarks = 1;
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({"20.5", "60", "1013"});
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  // The existing table is not altered: neither 温度 nor 気圧 nor the remark column is added, and 日時
  // stays NULL in the row.
  EXPECT_EQ(columnsOf(app.options.logPath, kTable), (Names{"湿度", "日時"}));
  EXPECT_EQ(query(app.options.logPath, "SELECT * FROM 新規テーブル"), (Rows{{"60", "<null>"}}));

  // "log" is not "Log" to the lookup, but SQLite holds only one of them:
  // the existing one is written to.
  app.options.tableName = "log";
  // Item 0 is replaced by one named A, which meets Log's column a only if the column match ignores
  // case.
  app.items.set(0, ItemRecord::parse("1\tA\t式\t\tx\tx0"));
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  // The single row lands in the table created earlier, not in a new "log" table.
  EXPECT_EQ(query(app.options.logPath, "SELECT * FROM Log"), (Rows{{"x"}}));
}

TEST_F(LoggerTest, ItemsOfOneNameShareAColumnHoldingTheFirstValue) {
  // 温度 appears twice, temp and TEMP differ only in case, and one item carries the remark column's
  // own name. The result has three columns whose values 1, 2 and 5 come from the first item of
  // each name.
  items({"温度", "temp", "温度", "TEMP", "備考"});
  app.options.addRemarks = 1;
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({"1", "2", "3", "4", "5"});
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  EXPECT_EQ(columnsOf(app.options.logPath, kTable), (Names{"温度", "temp", "備考"}));
  EXPECT_EQ(query(app.options.logPath, "SELECT * FROM 新規テーブル"), (Rows{{"1", "2", "5"}}));
}

// 200 rows of 2000 bytes make a file of roughly 400 KB. Deleting all but the first row leaves
// mostly free pages for the next prepare to drop.
TEST_F(LoggerTest, EveryStartCompactsWithoutLosingRowsOrLeavingTmp) {
  items({"温度"});
  const std::string& path = app.options.logPath;
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({std::string(2000, 'x')});
  for (int i = 0; i < 200; ++i) logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  // Free pages for the compaction to drop, a kept row, and a "_tmp" left
  // over from an interrupted compaction.
  query(path, "DELETE FROM 新規テーブル WHERE rowid > 1");
  // A leftover "_tmp" file must not block the compaction and must not survive it.
  ASSERT_TRUE(writeBytesAtomic(path + "_tmp", "stale"));
  auto before = std::filesystem::file_size(path);

  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  EXPECT_FALSE(exists(path + "_tmp"));
  setValues({"new"});
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  // Roughly 400 KB must shrink below a tenth of that, which only happens if the free pages were
  // really dropped.
  EXPECT_LT(std::filesystem::file_size(path), before / 10);
  // substr keeps the 2000-character first value short enough to compare; the kept row and the new
  // row must both be there, in order.
  EXPECT_EQ(query(path, "SELECT substr(温度, 1, 3) FROM 新規テーブル ORDER BY rowid"), (Rows{{"xxx"}, {"new"}}));
}

TEST_F(LoggerTest, CompactionKeepsALinkAndTheFileMode) {
  namespace fs = std::filesystem;
  items({"温度"});
  const std::string target = dir.file("target.db"), link = dir.file("link.db");
  app.options.logPath = target;
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.close();
  // Mode 0600 on the target; the compaction must not reset it.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  // The log is then reached through link.db, so the compaction has to rewrite the file the link
  // points to.
  fs::create_symlink(target, link);

  app.options.logPath = link;
  setValues({"1"});
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(exists(target + "_tmp"));
  // symlink_status counts a dangling "link.db_tmp" link as existing, so the check catches any
  // leftover next to the link as well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link + "_tmp")));
  EXPECT_EQ(query(target, "SELECT * FROM 新規テーブル"), (Rows{{"1"}}));
}

TEST_F(LoggerTest, DatabaseHeldOpenElsewhereIsNotReplacedUnderIt) {
  items({"温度"});
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.close();
  sqlite3* other = nullptr;
  // This second connection stays open across the logger's prepare and close; its insert commits at
  // once.
  ASSERT_EQ(sqlite3_open(app.options.logPath.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "INSERT INTO 新規テーブル VALUES ('other')", nullptr, nullptr, nullptr), SQLITE_OK);

  // If prepare replaced the file by a compacted copy, this connection would keep the old file and
  // never see "mine".
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({"mine"});
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  // Both connections still share one file.
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(other, "SELECT group_concat(温度) FROM 新規テーブル", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Reading through the old connection sees both rows, which proves both connections still share
  // one file.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "other,mine");
  sqlite3_finalize(st);
  sqlite3_close(other);
  EXPECT_FALSE(exists(app.options.logPath + "_tmp"));
}

TEST_F(LoggerTest, CompactionThatFailsOpensTheFileAsItIs) {
  items({"温度"});
  const std::string& path = app.options.logPath;
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.close();
  // The compacted copy cannot be written where "_tmp" is a folder.
  std::filesystem::create_directory(path + "_tmp");
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({"1"});
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  EXPECT_TRUE(std::filesystem::is_directory(path + "_tmp"));
  EXPECT_EQ(query(path, "SELECT * FROM 新規テーブル"), (Rows{{"1"}}));
}

TEST_F(LoggerTest, DatabaseThatCannotBeMadeStopsTheRunBeforeMeasuring) {
  const std::string notDb = dir.file("notes.db");
  ASSERT_TRUE(writeBytesAtomic(notDb, "just text, no database\r\n"));
  // The first three cases share this fixed text. The other two give the path and SQLite's own
  // error text, built by realCause.
  const std::string invalidPath =
      "指定されたパスは無効のためデータベースファイルを作成する事ができませんでした。\r\n計測は停止されました。";
  auto realCause = [](const std::string& path, const std::string& cause) {
    return "データベースファイルを使用できませんでした。\r\n" + path + ": " + cause + "\r\n計測は停止されました。";
  };
  struct Case {
    std::string path, table, message;
  } cases[] = {
      {dir.file("missing/log.db"), "t", invalidPath},  // folder does not exist
      {dir.path(), "t", invalidPath},                  // a folder, not a file
      {"", "t", invalidPath},                          // no path at all
      {notDb, "t", realCause(notDb, "file is not a database")},
      {dir.file("ok.db"), "sqlite_t", realCause(dir.file("ok.db"), "object name reserved for internal use: sqlite_t")},
  };
  items({"温度"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " / " + c.table);
    // Reset for each case, so the size and the script checks below apply to this case alone.
    ui.shown.clear();
    script.calls.clear();
    app.options.logPath = c.path;
    app.options.tableName = c.table;
    run.start();
    // A refused start must leave nothing running: no timer, no measuring flag, no open database
    // and no script call.
    EXPECT_FALSE(app.measuring);
    EXPECT_FALSE(timer.running);
    EXPECT_FALSE(run.timerEnabled());
    EXPECT_FALSE(logger.databaseOpen());
    EXPECT_TRUE(script.calls.empty()) << "no measurement after a failed start";
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, c.message);
    EXPECT_EQ(ui.shown[0].title, "データベース設定エラー");
    EXPECT_EQ(ui.shown[0].buttons, Buttons::Ok);
  }
  // The non-database file keeps its bytes exactly, and no compaction copy is made of it.
  EXPECT_EQ(slurp(notDb), "just text, no database\r\n");
  EXPECT_FALSE(exists(notDb + "_tmp"));
}

TEST_F(LoggerTest, DatabaseRefusalsNameTheirRealCause) {
  // More items than SQLite allows columns: the limit by name.
  std::vector<std::string> many;
  // 2001 item names, one more than the 2000 the expected message states as SQLite's column limit.
  for (int i = 0; i < 2001; ++i) many.push_back("c" + std::to_string(i));
  items(many);
  run.start();
  EXPECT_FALSE(app.measuring);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text,
            "計測項目が多すぎるため、データベースにテーブルを作成できませんでした。\r\n必要な列数 2001 が SQLite "
            "の列数の上限 (SQLITE_MAX_COLUMN) 2000 を超えています。\r\n計測は停止されました。");
  EXPECT_EQ(ui.shown[0].title, "データベース設定エラー");

  // No permission: a database in a folder that may not be written, and one
  // that may not be written itself.
  app.items.reset();
  items({"温度"});
  // The test folder is opened to everyone; the locked folder (0555) and ro.db (0444) are the only
  // places left unwritable.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  const std::string locked = dir.file("locked"), readOnly = dir.file("ro.db");
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  app.options.logPath = readOnly;
  // ro.db is created as a real database first, so its failure later comes from its mode, not from
  // its contents.
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.close();
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  // One line per path records whether the run started and the first message shown. The locked
  // folder yields the system's "Permission denied", while the read-only file yields SQLite's own
  // text.
  const std::string seen = unprivileged([&] {
    std::string out;
    for (const std::string& path : {locked + "/log.db", readOnly}) {
      ui.shown.clear();
      app.options.logPath = path;
      run.start();
      out += (app.measuring ? "measuring: " : "stopped: ") + (ui.shown.empty() ? "" : ui.shown[0].text) + "\n";
    }
    return out;
  });
  EXPECT_EQ(seen, "stopped: データベースファイルを使用できませんでした。\r\n" + locked +
                      "/log.db: Permission denied\r\n計測は停止されました。\n"
                      "stopped: データベースファイルを使用できませんでした。\r\n" +
                      readOnly + ": attempt to write a readonly database\r\n計測は停止されました。\n");
}

TEST_F(LoggerTest, RowsLostToAFullDiskAreSaidAndWritingResumes) {
  items({"温度"});
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({"first"});
  EXPECT_TRUE(logger.append(app.items, logOptions(app), app.ui()).written);
  {
    // Rows too large for what is left of the disk.
    FileSizeLimit limit(64 * 1024);
    setValues({std::string(100000, 'x')});
    for (int i = 0; i < 2; ++i) {
      AppendResult r = logger.append(app.items, logOptions(app), app.ui());
      EXPECT_TRUE(r.lost);
      EXPECT_FALSE(r.written);
      EXPECT_FALSE(r.cause.empty());
    }
  }
  // lostRows counts each failed append; the two lost rows leave no trace in the table.
  EXPECT_EQ(logger.lostRows(), 2);
  setValues({"again"});
  // Once the limit's scope ends, the next append succeeds without a new prepare.
  EXPECT_TRUE(logger.append(app.items, logOptions(app), app.ui()).written);
  logger.close();
  EXPECT_EQ(query(app.options.logPath, "SELECT 温度 FROM 新規テーブル ORDER BY rowid"), (Rows{{"first"}, {"again"}}));
  EXPECT_TRUE(ui.shown.empty());  // no message box for a lost database row
}

TEST_F(LoggerTest, FormatTextDecidesAtEveryAppend) {
  items({"温度"});
  setValues({"1"});
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.append(app.items, logOptions(app), app.ui());
  // The format is read from the options at each append. Under this format the append writes
  // nothing, so only two of three appends count.
  app.options.logFormat = "Microsoft Access97";
  logger.append(app.items, logOptions(app), app.ui());
  app.options.logFormat = "SQLite";
  logger.append(app.items, logOptions(app), app.ui());
  logger.close();
  EXPECT_EQ(query(app.options.logPath, "SELECT count(*) FROM 新規テーブル"), (Rows{{"2"}}));

  // Any other format prepares nothing and writes nothing.
  app.options.logFormat = "";
  app.options.logPath = dir.file("other.db");
  EXPECT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.append(app.items, logOptions(app), app.ui());
  EXPECT_FALSE(exists(app.options.logPath));
  EXPECT_TRUE(ui.shown.empty());
}

// ---- CSV ------------------------------------------------------------------

TEST_F(LoggerTest, CsvHeaderOnlyForANewFileAndLinesAsCp932) {
  // The first run creates the file with a header; the second finds the file present and adds only
  // value lines.
  app.options.logFormat = "CSV";
  app.options.logPath = dir.file("log.csv");
  items({"温度", "湿度", "a b"});
  // "\"60\"" starts with a quote, so it is quoted and its quotes doubled. The empty x2 leaves an
  // empty field, and every line ends with a comma and CRLF.
  script.values = {{"x0", "20.5"}, {"x1", "\"60\""}, {"x2", ""}};

  run.start();
  ASSERT_TRUE(dueTick());
  run.stopRun();
  // Next run, with another item: the file exists, so no header again.
  addItem(app.items, "4\t気圧\t式\t\t\tx3");
  script.values["x3"] = "1013";
  run.start();
  ASSERT_TRUE(dueTick());
  run.stopRun();

  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(slurp(app.options.logPath),
            "\x89\xb7\x93\x78,\x8e\xbc\x93\x78,a b,\r\n"  // 温度,湿度,a b,
            "20.5,\"\"\"60\"\"\",,\r\n"
            "20.5,\"\"\"60\"\"\",,1013,\r\n");
}

// Rows of plain ASCII skip the conversion; any other byte in a row converts
// the whole line (a byte that is not UTF-8 becomes "?").
TEST_F(LoggerTest, CsvValueLinesOutsideAsciiAreCp932Too) {
  app.options.logFormat = "CSV";
  app.options.logPath = dir.file("log.csv");
  items({"a", "b", "c"});
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  // Each value holds a character outside ASCII, so this whole line goes through the code page
  // conversion.
  setValues({"晴れ", "①", "20℃"});
  logger.append(app.items, logOptions(app), app.ui());
  setValues({"1", "\xff", "3"});
  logger.append(app.items, logOptions(app), app.ui());
  // All-ASCII again, so this line is written byte for byte.
  setValues({"1", "2", "3"});
  logger.append(app.items, logOptions(app), app.ui());
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(slurp(app.options.logPath),
            "a,b,c,\r\n"
            "\x90\xb0\x82\xea,\x87@,20\x81\x8e,\r\n"  // 晴れ,①,20℃,
            "1,?,3,\r\n"
            "1,2,3,\r\n");
}

TEST_F(LoggerTest, CsvQuotesOnlyFieldsThatWouldSplitTheRow) {
  app.options.logFormat = "CSV";
  app.options.logPath = dir.file("log.csv");
  // Header names follow the value rule: a comma forces quotes, a quote in the middle stays as it
  // is, and a leading quote is quoted and doubled.
  items({"金額,円", "say \"hi\"", "\"q", "plain"});
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  setValues({"1,234.50", "a \"b\"", "\"60\"", "-5"});
  logger.append(app.items, logOptions(app), app.ui());
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(slurpUtf8(app.options.logPath),
            "\"金額,円\",say \"hi\",\"\"\"q\",plain,\r\n"
            "\"1,234.50\",a \"b\",\"\"\"60\"\"\",-5,\r\n");
}

TEST_F(LoggerTest, CsvIsNeverAppendedToADatabaseOrABinaryFile) {
  items({"温度"});
  script.values["x0"] = "1";
  // An SQLite log from an earlier run, and a file with NUL bytes.
  const std::string db = app.options.logPath;
  ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
  logger.close();
  const std::string binary = dir.file("data.bin");
  // The explicit length 8 keeps the NUL byte in the file; a plain literal would stop at it.
  ASSERT_TRUE(writeBytesAtomic(binary, std::string("ab\0cd,\r\n", 8)));
  app.options.logFormat = "CSV";
  for (const auto& [path, kind] :
       {std::pair{db, "SQLiteのデータベース"}, std::pair{binary, "テキストではないファイル"}}) {
    SCOPED_TRACE(path);
    ui.shown.clear();
    script.calls.clear();
    const std::string before = slurp(path);
    app.options.logPath = path;
    run.start();
    EXPECT_FALSE(app.measuring);
    EXPECT_FALSE(timer.running);
    EXPECT_TRUE(script.calls.empty()) << "no measurement after a refused start";
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, std::string("保存先のファイルはCSVファイルではありません（") + kind +
                                    "）。\r\nデータを書き込むとファイルが壊れるため、計測は停止されました。\r\n" +
                                    path);
    EXPECT_EQ(ui.shown[0].title, "データ保存設定エラー");
    // A refused file is not touched at all, and the database gains no row (count 0 below).
    EXPECT_EQ(slurp(path), before);
  }
  EXPECT_EQ(query(db, "SELECT count(*) FROM 新規テーブル"), (Rows{{"0"}}));

  // An existing text file, even an empty one, is appended to.
  app.options.logPath = dir.file("empty.csv");
  // An empty but existing file counts as an existing text file, so it gets value lines but no
  // header: only "1,\r\n".
  ASSERT_TRUE(writeBytesAtomic(app.options.logPath, ""));
  ui.shown.clear();
  run.start();
  ASSERT_TRUE(dueTick());
  run.stopRun();
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(slurp(app.options.logPath), "1,\r\n");
}

// A NUL in a value (a script's Chr(0), a web page) never reaches a log: the
// CSV log stays text, so the next run takes it again.
TEST_F(LoggerTest, NulsInValuesNeverReachTheLogs) {
  using namespace std::string_literals;
  items({"温度"});
  // The literal is split in two so that "2" is not read as part of the octal escape; the value is
  // "1", NUL, "2".
  script.values["x0"] =
      "1\0"
      "2"s;
  for (const std::string format : {"SQLite", "CSV"}) {
    SCOPED_TRACE(format);
    app.options.logFormat = format;
    app.options.logPath = dir.file(format == "CSV" ? "log.csv" : "log.db");
    // Two starts per format: the second start would be refused if the first had written a NUL,
    // since the file would no longer count as text.
    for (int start = 0; start < 2; ++start) {
      run.start();
      ASSERT_TRUE(app.measuring);
      ASSERT_TRUE(dueTick());
      run.stopRun();
    }
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(logger.lostRows(), 0);
    if (format == "CSV") {
      // The NUL arrives as a space in both formats, and no row is counted as lost.
      EXPECT_EQ(slurpUtf8(app.options.logPath), "温度,\r\n1 2,\r\n1 2,\r\n");
    } else {
      EXPECT_EQ(query(app.options.logPath, "SELECT * FROM 新規テーブル"), (Rows{{"1 2"}, {"1 2"}}));
    }
  }
}

TEST_F(LoggerTest, CsvThatCannotBeWrittenWarnsAndTheRunGoesOn) {
  app.options.logFormat = "CSV";
  items({"温度"});
  script.values["x0"] = "1";
  const std::string warning = "保存先のファイルにデータを保存できませんでした。（計測は継続します）\r\n";
  // A directory and a path in a missing folder. Both fail at each append rather than at start, so
  // the run keeps measuring.
  for (const auto& [path, cause] :
       {std::pair{dir.path(), "Is a directory"}, std::pair{dir.file("missing/log.csv"), "No such file or directory"}}) {
    SCOPED_TRACE(path);
    ui.shown.clear();
    app.options.logPath = path;
    run.start();
    ASSERT_TRUE(app.measuring);
    ASSERT_TRUE(dueTick());
    ASSERT_TRUE(dueTick());
    EXPECT_TRUE(app.measuring);
    EXPECT_TRUE(timer.running);
    // Two due ticks lose two rows, each with its own warning box: no title, a warning icon and an
    // OK button.
    EXPECT_EQ(logger.lostRows(), 2);
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[0].text, warning + path + ": " + cause);
    EXPECT_EQ(ui.shown[0].title, "");
    EXPECT_EQ(ui.shown[0].icon, Icon::Warning);
    EXPECT_EQ(ui.shown[0].buttons, Buttons::Ok);
    run.stopRun();
  }
  // Failing to write must not create the missing folder.
  EXPECT_FALSE(exists(dir.file("missing")));

  // A full disk (a file size limit here): the row is lost whole.
  app.options.logPath = dir.file("log.csv");
  run.start();
  ASSERT_TRUE(dueTick());
  const std::string before = slurp(app.options.logPath);
  ui.shown.clear();
  {
    // The limit allows one byte more than the file holds, while "12345,\r\n" needs 8. The row is
    // dropped whole instead of being cut after its first byte.
    FileSizeLimit limit(before.size() + 1);
    script.values["x0"] = "12345";
    AppendResult r = logger.append(app.items, logOptions(app), app.ui());
    EXPECT_TRUE(r.lost);
    EXPECT_EQ(r.cause, app.options.logPath + ": File too large");
  }
  run.stopRun();
  EXPECT_EQ(slurp(app.options.logPath), before);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, warning + app.options.logPath + ": File too large");

  // No permission to write the file.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod(app.options.logPath.c_str(), 0444), 0);
  const std::string seen = unprivileged([&] {
    ui.shown.clear();
    run.start();
    dueTick();
    return ui.shown.empty() ? std::string() : ui.shown[0].text;
  });
  EXPECT_EQ(seen, warning + app.options.logPath + ": Permission denied");
}

// Without windows the warning is printed: once while rows keep being lost,
// again once a row was written in between.
TEST_F(LoggerTest, CsvWarningOnceUntilARowIsWrittenAgain) {
  app.options.logFormat = "CSV";
  app.options.logPath = dir.file("gone/log.csv");
  items({"温度"});
  script.values["x0"] = "1";
  // With warnEveryRow off, a warning is shown once per unbroken run of lost rows.
  logger.setWarnEveryRow(false);
  run.start();
  // Three lost ticks give one warning. Creating "gone" lets the fourth tick write, and removing it
  // starts a new run of losses with a second warning.
  for (int due = 0; due < 3; ++due) ASSERT_TRUE(dueTick());
  EXPECT_EQ(ui.shown.size(), 1u);
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("gone")));
  ASSERT_TRUE(dueTick());
  std::filesystem::remove_all(dir.file("gone"));
  for (int due = 0; due < 2; ++due) ASSERT_TRUE(dueTick());
  run.stopRun();
  // 3 lost before the folder exists plus 2 after it is removed makes 5; the written tick in
  // between is not counted.
  EXPECT_EQ(logger.lostRows(), 5);
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].text, "保存先のファイルにデータを保存できませんでした。（計測は継続します）\r\n" +
                                  app.options.logPath + ": No such file or directory");
}

TEST(CsvWarning, FileOpenTextOnlyWhenTheFileIsBusy) {
  const std::string busy = "保存先のファイルが開かれているためデータを保存できませんでした。（計測は継続します）";
  const std::string other = "保存先のファイルにデータを保存できませんでした。（計測は継続します）\r\n/x.csv: ";
  struct Case {
    int err;
    std::string text;
  } cases[] = {
      {EBUSY, busy},
      {ETXTBSY, busy},
      {ENOSPC, other + "No space left on device"},
      {EACCES, other + "Permission denied"},
      {EROFS, other + "Read-only file system"},
      {kNotRegularFile, other + "not a regular file"},
  };
  // EBUSY and ETXTBSY map to the busy text, without a path. Every other code gives the general
  // text, then the path, then the system's error string, or "not a regular file" for
  // kNotRegularFile.
  for (const auto& c : cases) EXPECT_EQ(csvNotWrittenMessage("/x.csv", c.err), c.text) << c.err;
}
