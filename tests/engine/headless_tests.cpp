/*
 * Runs the engine without a window and checks what it prints, saves and logs, and the exit status
 * it returns. Most tests write a CP932 settings file into a temporary folder, turn command-line
 * words into HeadlessOptions with parseHeadlessArgs, and call runHeadless with string streams
 * standing in for standard output and error. Board items are read from a simulator started as a
 * child process for each test. Fakes passed to runHeadless record the sheet sizes asked for and
 * the JPEG saves tried. One test drives the Engine's sheet directly, and the last one starts the
 * built program and stops it with SIGTERM.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "fakes.h"
#include "recording_views.h"
#include "sim_launcher.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/engine/engine.h"
#include "vantor/engine/headless.h"

using namespace vantor;

namespace {

// A settings file with a board item on 127.0.0.77 (the board port is 10001)
// and a script item over it.
std::string settingsFile(const std::string& refresh, const std::string& logPath = "") {
  // Built as UTF-8 and converted on return. The data-log flag is 1 only when a log path is given.
  // Item 1 reads the board; item 2 is a script, A*2, over item 1's letter A.
  std::string text = "[共通設定]\r\nリフレッシュタイム=" + refresh +
                     "\r\nイベントログの保存=0\r\nデータを保存=" + (logPath.empty() ? "0" : "1") +
                     "\r\nデータベースパス=" + logPath +
                     "\r\nテーブル名=計測\r\n\r\n[計測項目]\r\n項目数=2\r\n"
                     "1=1\t電圧\tPicNic\tA\t\t127.0.0.77\tPort0 電圧(PinNumber:1-26)\r\n"
                     "2=2\t倍\t式\tD\t\tA*2\t\r\n\r\n[オブジェクトの配置]\r\nLine f#0,f#0,a電圧#0,f#0,FF\r\n\r\n";
  // Tests that patch the returned bytes search only for ASCII parts, whose bytes are the same in
  // CP932.
  return toCp932(text);
}

}  // namespace

TEST(Headless, MeasuresPrintsAndSavesAgainstTheSimulator) {
  boardsim::Launcher sim;
  // Channel 0 of the simulated board always reads the same constant. The simulator's output is
  // shown if it fails to start.
  ASSERT_TRUE(sim.start({BOARDSIM_PATH, "--listen", "127.0.0.77:10001", "-s", "0=const:512"})) << sim.output();
  test::TempDir dir;
  ASSERT_TRUE(writeBytesAtomic(dir.file("in.pnm"), settingsFile("0.1")));

  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(
      parseHeadlessArgs({dir.file("in.pnm"), "--cycles", "2", "--print", "--save", dir.file("out.pnm")}, o, error))
      << error;
  std::ostringstream out, err;
  EXPECT_EQ(runHeadless(o, dir.path(), out, err), 0) << err.str();
  // The first measurement and two due ones.
  const std::string table = "1\t電圧\tA\t2.502\n2\t倍\tD\t5.004\n";
  // Each table has one line per item: its number, its name, the letter from its settings line and
  // the value. 5.004 is the script's A*2 of 2.502.
  EXPECT_EQ(out.str(), table + table + table);
  std::string saved = fromCp932(test::slurp(dir.file("out.pnm")));
  // The value field, empty in the input, holds the last measurement in the saved copy; the board
  // fields around it are kept.
  EXPECT_NE(saved.find("1=1\t電圧\tPicNic\tA\t2.502\t127.0.0.77\t"), std::string::npos);
  // The object section is written back unchanged.
  EXPECT_NE(saved.find("[オブジェクトの配置]\r\nLine f#0,f#0,a電圧#0,f#0,FF\r\n\r\n"), std::string::npos);
  EXPECT_FALSE(fileExists(dir.file("Vantor.ini")));  // a headless run leaves the program's file alone
}

TEST(Headless, LogsEveryMeasurementInBothFormats) {
  boardsim::Launcher sim;
  // A full-scale constant on an address of its own, so this simulator never meets another test's.
  ASSERT_TRUE(sim.start({BOARDSIM_PATH, "--listen", "127.0.0.78:10001", "-s", "0=const:1023"})) << sim.output();
  test::TempDir dir;
  std::ostringstream out, err;
  // CSV, its path relative to the program's folder.
  std::string csvText = settingsFile("0.1", "log.csv");
  std::size_t at = csvText.find("127.0.0.77");
  // 10 is the length of the address being swapped, so only the board address changes and the rest
  // of the line stays.
  csvText.replace(at, 10, "127.0.0.78");
  ASSERT_TRUE(writeBytesAtomic(dir.file("csv.pnm"), csvText));
  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(parseHeadlessArgs({dir.file("csv.pnm"), "--cycles", "2", "--log-format", "csv"}, o, error));
  EXPECT_EQ(runHeadless(o, dir.path(), out, err), 0) << err.str();
  // Two rows for two cycles, one fewer than the tables printed in the first test: the first
  // measurement is not logged. A header of item names comes first, each line ends in a comma, and
  // lines end in CRLF.
  EXPECT_EQ(test::slurp(dir.file("log.csv")), toCp932("電圧,倍,\r\n5,10,\r\n5,10,\r\n"));

  // The default format: an SQLite table, one row per due measurement.
  std::string dbText = csvText;
  // 7 is the length of the CSV file name. Without --log-format the run writes SQLite.
  dbText.replace(dbText.find("log.csv"), 7, "log.db");
  ASSERT_TRUE(writeBytesAtomic(dir.file("db.pnm"), dbText));
  HeadlessOptions d;
  ASSERT_TRUE(parseHeadlessArgs({dir.file("db.pnm"), "--cycles", "3"}, d, error));
  EXPECT_EQ(runHeadless(d, dir.path(), out, err), 0) << err.str();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("log.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The table name comes from the settings file, and the columns are named after the items.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT \"電圧\", \"倍\" FROM \"計測\"", -1, &st, nullptr), SQLITE_OK);
  int rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "5");
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), "10");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  // One row for each of the three cycles.
  EXPECT_EQ(rows, 3);
}

// Run from the folder it was installed into, the program writes its files
// into the user's folders: the data log (a relative path) and the load's
// temporary file into the program's one, the event log into the state
// one; nothing beside the program or the settings file it read.
TEST(Headless, InstalledRunWritesOnlyIntoTheUsersFolders) {
  test::TempDir dir;
  // The program's folder and a data folder are separate, so writes beside the settings file can be
  // told apart from writes beside the program.
  const std::string bin = dir.file("usr/bin"), demo = dir.file("usr/share/vantor/demo");
  ASSERT_TRUE(createFolders(Folders::beside(bin), nullptr));
  ASSERT_TRUE(createFolders(Folders::beside(demo), nullptr));
  const std::string text =
      "[共通設定]\r\nリフレッシュタイム=0.1\r\nイベントログの保存=1\r\nデータを保存=1\r\n"
      "データベースパス=log.csv\r\n\r\n[計測項目]\r\n項目数=1\r\n1=1\t二\t式\tT\t\t1+1\t\r\n";
  ASSERT_TRUE(writeBytesAtomic(demo + "/demo.pnm", toCp932(text)));
  const std::map<std::string, std::string> env = {{"HOME", dir.file("home")},
                                                  {"XDG_STATE_HOME", dir.file("home/state")}};
  // The lambda stands in for the environment: any name outside the map reads as unset.
  Folders folders = foldersFor(bin, bin, [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
  // The user's folders must exist before the run writes into them.
  ASSERT_TRUE(createFolders(folders, nullptr));

  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(parseHeadlessArgs({demo + "/demo.pnm", "--cycles", "1", "--log-format", "csv"}, o, error));
  std::ostringstream out, err;
  EXPECT_EQ(runHeadless(o, folders, out, err), 0) << err.str();
  // The relative log path resolves under HOME's .config/vantor folder. The file holds one header
  // and one row, 1+1.
  EXPECT_EQ(test::slurp(dir.file("home/.config/vantor/log.csv")), toCp932("二,\r\n2,\r\n"));
  // The event log lands under XDG_STATE_HOME, not under HOME.
  EXPECT_NE(test::slurpUtf8(dir.file("home/state/vantor/Vantor.log")).find(":計測中"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(bin));
  // The data folder still holds only the settings file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(demo), {}), 1);
}

TEST(Headless, LostLogRowsAreSaidAndEndTheRunWithStatus4) {
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    // Advancing by one character also counts overlapping matches.
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // The same run for each log format, since each warns in its own way.
  for (const std::string format : {"sqlite", "csv"}) {
    SCOPED_TRACE(format);
    test::TempDir dir;
    // A script item whose value fills a few database pages at every row.
    ASSERT_TRUE(
        writeBytesAtomic(dir.file("big.pnm"),
                         toCp932("[共通設定]\r\nリフレッシュタイム=0.1\r\nイベントログの保存=1\r\nデータを保存=1\r\n"
                                 "データベースパス=log\r\nテーブル名=計測\r\n\r\n[計測項目]\r\n項目数=1\r\n"
                                 "1=1\t長い値\t式\tL\t\tString(30000, \"x\")\t\r\n")));
    HeadlessOptions o;
    std::string error;
    // Five cycles, so that several rows meet the full file.
    ASSERT_TRUE(parseHeadlessArgs({dir.file("big.pnm"), "--cycles", "5", "--log-format", format}, o, error));
    std::ostringstream out, err;
    int status;
    {
      // Writes beyond 64 KiB fail, which two 30000-character rows already pass. The braces end the
      // limit as soon as the run returns.
      test::FileSizeLimit full(64 * 1024);
      status = runHeadless(o, dir.path(), out, err);
    }
    // Status 4 means that rows of the data log were lost.
    EXPECT_EQ(status, 4) << err.str();
    // Said once on standard error however many rows were lost (the CSV
    // log's warning too), then counted.
    const std::string text = err.str();
    EXPECT_EQ(count(text, "Vantor: データを保存できませんでした: "), 1) << text;
    // Only the CSV log adds its second warning.
    EXPECT_EQ(count(text, "Vantor: 保存先のファイルにデータを保存できませんでした。"), format == "csv" ? 1 : 0) << text;
    const std::string log = test::slurpUtf8(dir.file("Vantor.log"));
    const int lost = count(log, ":データを保存できませんでした(");
    // The event log names each lost row, and the closing line on standard error gives the same
    // count.
    EXPECT_GE(lost, 2);
    EXPECT_NE(text.find("Vantor: " + std::to_string(lost) + " rows of the data log were lost"), std::string::npos)
        << text << log;
  }
}

TEST(Headless, LimitsAreRefusedWithAMessage) {
  test::TempDir dir;
  std::ostringstream out, err;
  // A settings file without end.
  HeadlessOptions zero;
  zero.file = "/dev/zero";
  // /dev/zero never ends, so the read is cut off at a size limit. Like a missing file, this gives
  // status 1.
  EXPECT_EQ(runHeadless(zero, dir.path(), out, err), 1);
  EXPECT_NE(err.str().find("ファイル読込エラー: 設定ファイルが大きすぎるため読み込めませんでした"), std::string::npos)
      << err.str();

  // A sheet of 20000 x 20000 is never made, and 100,000 items are said to
  // be too many before the run finds none.
  ASSERT_TRUE(writeBytesAtomic(dir.file("huge.pnm"),
                               toCp932("[共通設定]\r\n画像サイズ=20000,20000\r\nイベントログの保存=0\r\n\r\n"
                                       "[計測項目]\r\n項目数=100000\r\n1=1\ta\t式\t\t\t1\t\r\n")));
  std::vector<std::pair<int, int>> surfaces;
  // Records each canvas size asked for and hands back no canvas.
  auto surface = [&](int w, int h) -> Canvas* {
    surfaces.emplace_back(w, h);
    return nullptr;
  };
  HeadlessOptions huge;
  huge.file = dir.file("huge.pnm");
  // Zero cycles loads and checks the file without measuring, so the warnings still give status 0.
  huge.cycles = 0;
  err.str("");
  EXPECT_EQ(runHeadless(huge, dir.path(), out, err, surface), 0);
  // Nothing is drawn without a picture to save (the size of one: SheetIsDrawnOnlyForAPictureItSaves).
  EXPECT_TRUE(surfaces.empty());
  EXPECT_NE(err.str().find("描画シートのサイズ (20000,20000) が大きすぎるため"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("項目数=100000 は読み込める計測項目の数 (0～32767) を超えているため"), std::string::npos);
  huge.cycles = 1;
  // One cycle gives status 2, as with an empty file: the refused item count leaves no items
  // loaded.
  EXPECT_EQ(runHeadless(huge, dir.path(), out, err, surface), 2);
}

TEST(Headless, ExitStatus) {
  test::TempDir dir;
  std::ostringstream out, err;
  HeadlessOptions missing;
  missing.file = dir.file("missing.pnm");
  // An unreadable settings file gives status 1.
  EXPECT_EQ(runHeadless(missing, dir.path(), out, err), 1);

  ASSERT_TRUE(writeBytesAtomic(dir.file("empty.pnm"), toCp932("[共通設定]\r\nイベントログの保存=0\r\n")));
  HeadlessOptions empty;
  empty.file = dir.file("empty.pnm");
  EXPECT_EQ(runHeadless(empty, dir.path(), out, err), 2);  // no items: the run is refused
  EXPECT_NE(err.str().find("計測エラー: 計測項目が設定されていないため計測を停止しました"), std::string::npos);
  empty.cycles = 0;
  // With zero cycles the missing items are not an error; only a run that measures is refused.
  EXPECT_EQ(runHeadless(empty, dir.path(), out, err), 0);

  // A refresh time that no run can keep is refused at once, not waited on
  // for ever; no board is read.
  for (const char* refresh : {"0", "", "-1", "NaN", "1e308", "abc"}) {
    std::ostringstream refusal;
    ASSERT_TRUE(writeBytesAtomic(dir.file("refresh.pnm"), settingsFile(refresh)));
    HeadlessOptions o;
    o.file = dir.file("refresh.pnm");
    o.cycles = 1;
    // The refusal is the whole of standard error, so nothing else was tried first.
    EXPECT_EQ(runHeadless(o, dir.path(), out, refusal), 2) << refresh;
    EXPECT_EQ(refusal.str(),
              "計測エラー: リフレッシュタイムが正しく設定されていないため計測を開始できませんでした\n"
              "リフレッシュタイムは0.1秒以上86400秒（24時間）以下の数値で設定してください\n")
        << refresh;
  }

  struct Case {
    std::vector<std::string> args;
    bool ok;
  } cases[] = {
      {{"f.pnm"}, true},
      {{}, false},
      {{"f.pnm", "--cycles"}, false},
      {{"f.pnm", "--cycles", "-1"}, false},
      {{"f.pnm", "--log-format", "mdb"}, false},
      {{"f.pnm", "--log-format", "csv", "--print"}, true},
      {{"f.pnm", "g.pnm"}, false},
      {{"f.pnm", "--bogus"}, false},
  };
  for (auto& c : cases) {
    HeadlessOptions o;
    std::string error;
    // The last argument names the failing case.
    EXPECT_EQ(parseHeadlessArgs(c.args, o, error), c.ok) << (c.args.empty() ? "" : c.args.back());
  }
}

namespace {

// Counts each save it is asked for and always reports failure.
struct FailingPicture : SheetPicture {
  int calls = 0;
  bool saveJpeg(const std::string&) override {
    ++calls;
    return false;
  }
};

}  // namespace

TEST(Headless, TickWhosePictureFailsStillLogsItsRowThenTheRunEnds) {
  test::TempDir dir;
  const std::string text =
      "[共通設定]\r\nリフレッシュタイム=0.1\r\nイベントログの保存=0\r\nデータを保存=1\r\n"
      "データベースパス=log.db\r\nテーブル名=計測\r\n更新と同時に画像も保存する=1\r\n画像の保存先=sheet.jpg\r\n\r\n"
      "[計測項目]\r\n項目数=1\r\n1=1\t倍\t式\tD\t\t1+1\t\r\n\r\n";
  ASSERT_TRUE(writeBytesAtomic(dir.file("in.pnm"), toCp932(text)));
  HeadlessOptions o;
  std::string error;
  // Five cycles are asked for, but the run stops at the first picture that fails.
  ASSERT_TRUE(parseHeadlessArgs({dir.file("in.pnm"), "--cycles", "5"}, o, error)) << error;
  std::ostringstream out, err;
  FailingPicture picture;
  // No canvas factory is given, and the status is not checked: only the messages, the save count
  // and the stored row matter here.
  runHeadless(o, dir.path(), out, err, {}, &picture);
  // The two messages of the failed save, once: the run ended with that tick.
  EXPECT_EQ(
      err.str(),
      "Vantor: 「SaveJPG.dll」ファイルが見つかりませんでした。のでシステムフォルダに「SaveJPG.dll」をコピーします。\n"
      "計測エラー: 「SaveJPG.dll」ファイルを使用しようとしましたがエラーが発生したため\n計測は停止されました\n");
  // Two save attempts but only one stored row, so both attempts belong to the single tick the run
  // reached.
  EXPECT_EQ(picture.calls, 2);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("log.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT \"倍\" FROM \"計測\"", -1, &st, nullptr), SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(st) == SQLITE_ROW) rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_EQ(rows, std::vector<std::string>{"2"});
}

// Nobody sees a headless sheet: it is drawn only for a picture about to be
// saved, once for each, at the sheet's size (one beyond the limit gets the
// default 500 x 500).
TEST(Headless, SheetIsDrawnOnlyForAPictureItSaves) {
  // clear() runs at the start of each draw, so draws counts drawn sheets. The size and text
  // metrics are fixed dummies.
  struct Surface final : Canvas {
    int draws = 0;
    double width() const override { return 1; }
    double height() const override { return 1; }
    void clear() override { ++draws; }
    void line(double, double, double, double, CanvasColour) override {}
    void rectangle(double, double, double, double, CanvasColour) override {}
    void filledRectangle(double, double, double, double, CanvasColour) override {}
    void setFont(std::string_view, double) override {}
    double textWidth(std::string_view) override { return 0; }
    double textHeight(std::string_view) override { return 0; }
    void printText(double, double, std::string_view, CanvasColour) override {}
    std::vector<std::string> installedFonts() const override { return {"Sans"}; }
  };
  struct CountingPicture : SheetPicture {
    int saves = 0;
    // Counts each save; the comparison is always true once saves has been incremented.
    bool saveJpeg(const std::string&) override { return ++saves > 0; }
  };
  struct Case {
    const char* settings;
    int pictures;
    std::pair<int, int> size;
  } cases[] = {
      {"画像サイズ=300,200\r\n", 0, {0, 0}},
      {"画像サイズ=300,200\r\n更新と同時に画像も保存する=1\r\n画像の保存先=s.jpg\r\n", 3, {200, 300}},
      {"画像サイズ=20000,20000\r\n更新と同時に画像も保存する=1\r\n画像の保存先=s.jpg\r\n", 3, {500, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    test::TempDir dir;
    ASSERT_TRUE(writeBytesAtomic(
        dir.file("in.pnm"),
        toCp932(std::string("[共通設定]\r\nリフレッシュタイム=0.1\r\nイベントログの保存=0\r\n") + c.settings +
                "\r\n[計測項目]\r\n項目数=1\r\n1=1\t倍\t式\tD\t\t1+1\t\r\n\r\n"
                "[オブジェクトの配置]\r\nText 9,Sans,0,1,50,i,倍\r\n")));
    Surface surface;
    std::vector<std::pair<int, int>> sizes;
    auto surfaceFor = [&](int w, int h) -> Canvas* {
      sizes.emplace_back(w, h);
      return &surface;
    };
    CountingPicture picture;
    HeadlessOptions o;
    o.file = dir.file("in.pnm");
    // Cycles match the expected pictures, one save per cycle. Where no picture is set, three
    // cycles show that nothing is drawn.
    o.cycles = c.pictures == 0 ? 3 : c.pictures;
    std::ostringstream out, err;
    EXPECT_EQ(runHeadless(o, dir.path(), out, err, surfaceFor, &picture), 0) << err.str();
    EXPECT_EQ(picture.saves, c.pictures);
    EXPECT_EQ(surface.draws, c.pictures);
    // A size of 300,200 reaches the factory as (200,300). 20000,20000 is over the limit and falls
    // back to (500,500).
    for (auto size : sizes) EXPECT_EQ(size, c.size);
  }
}

// The sheet keeps the rows of the items its objects show. Loading files
// (which replaces the items and appends objects), a cycle and a rename
// each redraw the values the table holds then.
TEST(EngineSheet, LoadedFilesRedrawTheirOwnValues) {
  // Keeps each redraw's printed texts and line end points; clear() empties both, so they always
  // hold the latest redraw alone.
  struct Surface final : Canvas {
    std::vector<std::string> printed;
    std::vector<double> lineEnds;
    double width() const override { return 200; }
    double height() const override { return 100; }
    void clear() override { printed.clear(), lineEnds.clear(); }
    void line(double, double, double x2, double, CanvasColour) override { lineEnds.push_back(x2); }
    void rectangle(double, double, double, double, CanvasColour) override {}
    void filledRectangle(double, double, double, double, CanvasColour) override {}
    void setFont(std::string_view, double) override {}
    double textWidth(std::string_view) override { return 0; }
    double textHeight(std::string_view) override { return 0; }
    void printText(double, double, std::string_view text, CanvasColour) override { printed.emplace_back(text); }
    std::vector<std::string> installedFonts() const override { return {"Sans"}; }
  } surface;
  test::RecordingViews views;
  // Never fires, so values change only through the explicit runCycle call.
  struct StillTimer final : Timer {
    void start(std::int64_t) override {}
    void stop() override {}
  } timer;
  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  Engine e(dir.path(), ui, clock, timer);
  // RecordingViews reports each call by name; a "redraw" draws the sheet onto the test surface, as
  // the window would.
  views.onCall = [&](const std::string& call) {  // the window draws the sheet
    if (call == "redraw") e.sheet.redraw(surface, e.app.items, false);
  };
  e.app.setViews(&views);
  auto file = [&](const std::string& name, const std::string& items, const std::string& objects) {
    ASSERT_TRUE(writeBytesAtomic(
        dir.file(name), toCp932("[計測項目]\r\n" + items + "\r\n[オブジェクトの配置]\r\n" + objects + "\r\n")));
  };
  // File a: item 温度 is 20+1 = 21. A text object and a line both end at its value.
  file("a.pnm", "項目数=1\r\n1=1\t温度\t式\tT\t21\t20+1\t\r\n",
       "Text 9,Sans,0,1,50,i,温度\r\nLine f#0,f#0,a温度#0,f#0,FF\r\n");
  // File b replaces the items: 湿度 = 50+5 = 55, and 温度 = H/2 with a stored 30 that shows until a
  // cycle runs.
  file("b.pnm", "項目数=2\r\n1=1\t湿度\t式\tH\t55\t50+5\t\r\n2=2\t温度\t式\tT\t30\tH/2\t\r\n",
       "Text 9,Sans,0,1,80,i,湿度\r\n");

  ASSERT_TRUE(e.settings.loadFile(dir.file("a.pnm")));
  EXPECT_EQ(surface.printed, (std::vector<std::string>{"21"}));
  EXPECT_EQ(surface.lineEnds, (std::vector<double>{21}));
  ASSERT_TRUE(e.settings.loadFile(dir.file("b.pnm")));
  // a's text object, kept and now showing b's 温度, prints 30; b's appended one prints 55. The line
  // follows 温度 to 30.
  EXPECT_EQ(surface.printed, (std::vector<std::string>{"30", "55"}));
  EXPECT_EQ(surface.lineEnds, (std::vector<double>{30}));
  ASSERT_TRUE(e.acquisition.runCycle());
  // The cycle computes 温度 = 55/2 = 27.5.
  EXPECT_EQ(surface.printed, (std::vector<std::string>{"27.5", "55"}));
  EXPECT_EQ(surface.lineEnds, (std::vector<double>{27.5}));
  // Objects find their items by name: after swapping the names, 温度 refers to item 0 (55) and no
  // item is named 湿度, so that object prints nothing.
  e.app.items.setField(1, kFieldName, "気温");
  e.app.items.setField(0, kFieldName, "温度");
  e.app.mainView().redraw();
  EXPECT_EQ(surface.printed, (std::vector<std::string>{"55"}));
  EXPECT_EQ(surface.lineEnds, (std::vector<double>{55}));
}

#ifdef VANTOR_PATH
TEST(HeadlessSignal, EndsTheCycleWithinAFewReads) {
  // Twenty items on a board that never answers: each read waits for its
  // answer time-out. SIGTERM during the start's measurement ends the
  // program after the read in progress, not after the whole cycle.
  boardsim::Launcher sim;
  // --no-answer makes each read wait for its time-out. -v prints a request line per read, counted
  // below.
  ASSERT_TRUE(sim.start({BOARDSIM_PATH, "--listen", "127.0.0.79:10001", "--no-answer", "-v"}, 10000, true))
      << sim.output();
  test::TempDir dir;
  std::string text =
      "[共通設定]\r\nリフレッシュタイム=1\r\nイベントログの保存=0\r\nデータを保存=0\r\n\r\n"
      "[計測項目]\r\n項目数=20\r\n";
  for (int i = 1; i <= 20; ++i)
    text += std::to_string(i) + "=" + std::to_string(i) + "\t電圧" + std::to_string(i) +
            "\tPicNic\t\t\t127.0.0.79\tPort0 電圧(PinNumber:1-26)\r\n";
  ASSERT_TRUE(writeBytesAtomic(dir.file("in.pnm"), toCp932(text + "\r\n")));

  const std::string file = dir.file("in.pnm");
  std::vector<char*> argv{const_cast<char*>(VANTOR_PATH), const_cast<char*>("--headless"),
                          const_cast<char*>(file.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard output is discarded, and standard error goes to a file that is shown if the exit
  // status is wrong.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);

  auto requests = [&] {
    int n = 0;
    // Each ": request " line in the simulator's output is one read started by the program.
    for (std::size_t p = 0; (p = sim.output().find(": request ", p)) != std::string::npos; ++p) ++n;
    return n;
  };
  // A safety net only: the test fails, never hangs, when no read comes.
  for (int waited = 0; requests() < 2 && waited < 600; ++waited) sim.readMore(100);
  ASSERT_GE(requests(), 2) << sim.output();
  // Sent once two reads have started, so the program is mid-cycle.
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  int status = 0;
  // Polls for up to 600 × 100 ms. Past that, the child is killed and reaped so the test fails
  // without hanging.
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == 600) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << "vantor did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  sim.stop();
  // SIGTERM ends the program with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << test::slurp(dir.file("stderr.txt"));
  // The read in progress ends; no further item is read.
  EXPECT_LE(requests(), 3) << sim.output();
}
#endif
