#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "vantor/core/folders.h"
#include "app_fixture.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"
#include "vantor/settings/settings_commands.h"
#include "vantor/settings/settings_file.h"

using namespace vantor;
namespace fs = std::filesystem;

namespace {

const std::string kGolden = std::string(SETTINGS_DATA_DIR) + "/golden.pnm";

struct CommandsFixture : test::AppFixture {
  PlainSheetObjects objects;
  SettingsCommands commands{app};
  CommandsFixture() {
    app.setObjects(&objects);
    app.setSettings(&commands);
  }
  std::string ini() const { return dir.file("Vantor.ini"); }
  void write(const std::string& path, const std::string& utf8) { ASSERT_TRUE(writeBytesAtomic(path, toCp932(utf8))); }
};

}  // namespace

TEST_F(CommandsFixture, GoldenFileLoadsAndSavesByteForByte) {
  const std::string golden = test::slurp(kGolden);
  ASSERT_FALSE(golden.empty());
  ASSERT_TRUE(commands.loadFile(kGolden));
  EXPECT_EQ(app.settingsFileName, kGolden);
  EXPECT_EQ(app.items.size(), 5);
  EXPECT_EQ(objects.lines.size(), 3u);
  EXPECT_FALSE(fileExists(commands.tempPath()));
  EXPECT_EQ(views.of({"layout", "redraw", "stateChanged", "quit"}),
            (std::vector<std::string>{"layout", "redraw", "layout", "stateChanged"}));

  const std::string out = dir.file("out.pnm");
  ASSERT_TRUE(commands.saveToFile(out));
  EXPECT_EQ(fromCp932(test::slurp(out)), fromCp932(golden));  // readable diff first
  EXPECT_EQ(test::slurp(out), golden);
  // Vantor.ini is the same bytes without the object section.
  const std::string head = golden.substr(0, golden.find(toCp932("\r\n[オブジェクトの配置]")));
  EXPECT_EQ(test::slurp(ini()), head);

  // Saving the same state again gives the same bytes.
  const std::string again = dir.file("again.pnm");
  ASSERT_TRUE(commands.saveToFile(again));
  EXPECT_EQ(test::slurp(again), golden);
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(CommandsFixture, FileWithoutObjectsEndsInTheSectionHeadAndAnEmptyLine) {
  const std::string out = dir.file("empty.pnm");
  ASSERT_TRUE(commands.saveToFile(out));
  const std::string text = fromCp932(test::slurp(out));
  EXPECT_TRUE(text.ends_with("\r\n\r\n[オブジェクトの配置]\r\n\r\n")) << text;
  // An empty condition list: its head is followed directly by the empty line.
  EXPECT_NE(text.find("[メール配信条件]\r\n\r\n[計測項目]\r\n項目数=0\r\n"), std::string::npos);
}

TEST_F(CommandsFixture, ValuesNeverBreakALineOrMoveAField) {
  // An item whose name and expression hold a line end (as no file can give
  // them), a value with a TAB, a text setting and a mail condition with line
  // ends. A TAB in a text setting moves nothing and stays.
  using namespace std::string_literals;
  app.items.append(ItemRecord::parse("1\t名前\r\n2=x\t式\ts\t\tA\r\n+1"));
  app.items.setValue(0, "x\ty\r\n");
  app.options.tableName = "a\tb\r\n[計測項目]\0"s;
  app.options.mailConditions = {"c1,x\ny"};
  app.options.mailConditionNames = {"c1"};
  const std::string out = dir.file("out.pnm");
  ASSERT_TRUE(commands.saveToFile(out));

  const std::string text = test::slurpUtf8(out);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(text.find("\r\r"), std::string::npos);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_NE(text.find("\r\nテーブル名=a\tb  [計測項目] \r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nc1,x y\r\n"), std::string::npos);
  const std::string record = "1\t名前  2=x\t式\ts\tx y  \tA  +1";
  EXPECT_NE(text.find("\r\n項目数=1\r\n1=" + record + "\r\n"), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 5 + 1);  // the record's own five, the setting's

  ASSERT_TRUE(commands.loadFile(out));
  ASSERT_EQ(app.items.size(), 1);
  EXPECT_EQ(app.items[0].text(), record + "\t");         // padded to seven fields
  EXPECT_EQ(app.options.tableName, "a\tb  [計測項目]");  // the blank at the end is trimmed on reading
}

// A line longer than a line may be (a Text object's text, an item record)
// is left out and said; the rest of the file is read. The program never
// writes such a line: a value that long is left out of its item's line.
TEST_F(CommandsFixture, LinesLongerThanALineMayBeAreLeftOutAndSaid) {
  const std::string longText(kMaxSettingsLineBytes, 'x');
  const std::string path = dir.file("long.pnm");
  write(path, "[共通設定]\r\nテーブル名=表\r\n\r\n[計測項目]\r\n項目数=2\r\n1=1\tA\t式\ta\t\t1\t\r\n2=2\tB\t式\tb\t" +
                  longText + "\t\t\r\n\r\n[オブジェクトの配置]\r\nText 12,IPAGothic,0,1,2,t," + longText +
                  "\r\nLine f#0,f#0,f#1,f#1,FF\r\n\r\n");
  ASSERT_TRUE(commands.loadFile(path));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text,
            "設定ファイルの 7, 10 行目が長すぎるため、その行を読み込みませんでした（1行 1 MiB まで）。\r\n" + path);
  EXPECT_EQ(ui.shown[0].title, "ファイル読込エラー");
  EXPECT_EQ(app.options.tableName, "表");
  ASSERT_EQ(app.items.size(), 2);
  EXPECT_EQ(app.items[0].text(), "1\tA\t式\ta\t\t1\t");
  EXPECT_EQ(app.items[1].text(), "\t\t\t\t\t\t");
  EXPECT_EQ(objects.lines, (std::vector<std::string>{"Line f#0,f#0,f#1,f#1,FF"}));

  // A value that long is not written; the item is, and reads back unsaid.
  app.items.setValue(0, longText);
  const std::string out = dir.file("out.pnm");
  ASSERT_TRUE(commands.saveToFile(out));
  ui.shown.clear();
  ASSERT_TRUE(commands.loadFile(out));
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(app.items[0].text(), "1\tA\t式\ta\t\t1\t");
}

// A file that ends early, where the file shows it (its last line has no
// line end, or the item records stop before its 項目数), is said; what was
// read is kept. Both the Load command and the start-up's own file.
TEST_F(CommandsFixture, AFileThatEndsEarlyIsSaidAndWhatWasReadIsKept) {
  const std::string head = "[共通設定]\r\nテーブル名=表\r\n\r\n[計測項目]\r\n項目数=3\r\n1=1\tA\t式\ta\t\t1\t\r\n";
  struct Case {
    std::string text;
    bool early;
  } cases[] = {
      {head + "2=2\tB", true},                                             // cut within a line
      {head, true},                                                        // cut at a line end
      {head + "2=2\tB\t式\tb\t\t2\t\r\n3=3\tC\t式\tc\t\t3\t\r\n", false},  // whole
      {"[共通設定]\r\nテーブル名=表\r\n", false},                          // no items: nothing shows an end
  };
  for (const auto& c : cases) {
    for (const bool startUp : {false, true}) {
      SCOPED_TRACE(c.text + (startUp ? " at start-up" : ""));
      const std::string path = startUp ? ini() : dir.file("cut.pnm");
      write(path, c.text);
      ui.shown.clear();
      app.options.tableName.clear();
      if (startUp) commands.load(path);
      else ASSERT_TRUE(commands.loadFile(path));
      EXPECT_EQ(app.options.tableName, "表");
      if (!c.early) {
        EXPECT_TRUE(ui.shown.empty());
        continue;
      }
      ASSERT_EQ(ui.shown.size(), 1u);
      EXPECT_EQ(ui.shown[0].text, "設定ファイルが途中で終わっているため、途中までを読み込みました。\r\n" + path);
      EXPECT_EQ(ui.shown[0].title, "ファイル読込エラー");
      EXPECT_EQ(app.items.size(), 3);
      EXPECT_EQ(app.items[0].text(), "1\tA\t式\ta\t\t1\t");
    }
  }
}

TEST_F(CommandsFixture, LoadedObjectsFollowThoseOnTheSheet) {
  objects.lines = {"Line f#0,f#0,f#1,f#1,0", "Box f#0,f#0,f#10,f#10,FF"};
  ASSERT_TRUE(commands.saveToFile(dir.file("two.pnm")));
  objects.lines = {"Text 9,ＭＳ ゴシック,0,1,2,t,既存"};
  ASSERT_TRUE(commands.loadFile(dir.file("two.pnm")));
  EXPECT_EQ(objects.lines, (std::vector<std::string>{"Text 9,ＭＳ ゴシック,0,1,2,t,既存", "Line f#0,f#0,f#1,f#1,0",
                                                     "Box f#0,f#0,f#10,f#10,FF"}));

  // A last object line without a line end still counts; a file without the
  // object section adds none.
  write(dir.file("hand.pnm"), "[計測項目]\r\n項目数=0\r\n[オブジェクトの配置]\r\nLine 1,2,3,4,FF");
  ASSERT_TRUE(commands.loadFile(dir.file("hand.pnm")));
  EXPECT_EQ(objects.lines.back(), "Line 1,2,3,4,FF");
  write(dir.file("plain.ini"), "[共通設定]\r\nテーブル名=表\r\n");
  ASSERT_TRUE(commands.loadFile(dir.file("plain.ini")));
  EXPECT_EQ(objects.lines.size(), 4u);
  EXPECT_EQ(app.options.tableName, "表");
}

TEST_F(CommandsFixture, UnreadableFileShowsAMessageAndChangesNothing) {
  fs::create_directory(dir.file("folder.pnm"));
  for (const std::string& path : {dir.file("missing.pnm"), dir.file("folder.pnm")}) {
    ui.shown.clear();
    app.options.tableName = "keep";
    EXPECT_FALSE(commands.loadFile(path));
    ASSERT_EQ(ui.shown.size(), 1u) << path;
    EXPECT_EQ(ui.shown[0].text, "設定ファイルを読み込めませんでした。\r\n" + path);
    EXPECT_EQ(ui.shown[0].title, "ファイル読込エラー");
    EXPECT_EQ(app.options.tableName, "keep");
    EXPECT_TRUE(app.settingsFileName.empty());
    EXPECT_FALSE(fileExists(commands.tempPath()));
  }
}

TEST_F(CommandsFixture, SettingsFileBeyondTheSizeLimitIsNotRead) {
  // A device without end, and a (sparse) file one byte over the limit.
  const std::string big = dir.file("big.pnm");
  { std::ofstream f(big, std::ios::binary); }
  fs::resize_file(big, kMaxSettingsFileBytes + 1);
  for (const std::string& path : {std::string("/dev/zero"), big}) {
    ui.shown.clear();
    app.options.tableName = "keep";
    EXPECT_FALSE(commands.loadFile(path));
    ASSERT_EQ(ui.shown.size(), 1u) << path;
    EXPECT_EQ(ui.shown[0].text, "設定ファイルが大きすぎるため読み込めませんでした（64 MiB まで）。\r\n" + path);
    EXPECT_EQ(ui.shown[0].title, "ファイル読込エラー");
    EXPECT_EQ(app.options.tableName, "keep");
    // At start-up too.
    ui.shown.clear();
    commands.load(path);
    ASSERT_EQ(ui.shown.size(), 1u) << path;
    EXPECT_EQ(ui.shown[0].title, "ファイル読込エラー");
  }
}

TEST_F(CommandsFixture, LoadDialog) {
  const std::string wildcard = dir.path() + "/*.pnm";
  // Cancelled: nothing loaded, but the wildcard name is now the current name.
  EXPECT_FALSE(commands.loadCommand());
  EXPECT_EQ(ui.dialogs, (std::vector<std::string>{"open|*.pnm|*.pnm|" + wildcard}));
  EXPECT_EQ(app.settingsFileName, wildcard);
  // The wildcard name itself, and the unchanged name of a missing file: silently nothing.
  ui.files = {wildcard};
  EXPECT_FALSE(commands.loadCommand());
  app.settingsFileName = dir.file("gone.pnm");
  ui.files = {dir.file("gone.pnm")};
  EXPECT_FALSE(commands.loadCommand());
  EXPECT_TRUE(ui.shown.empty());
  // A chosen file loads.
  ui.files = {kGolden};
  EXPECT_TRUE(commands.loadCommand());
  EXPECT_EQ(app.settingsFileName, kGolden);
  EXPECT_EQ(app.options.tableName, "計測①");
}

TEST_F(CommandsFixture, SaveDialog) {
  EXPECT_FALSE(commands.saveCommand());
  EXPECT_EQ(ui.dialogs, (std::vector<std::string>{"save|*.pnm|*.pnm|" + dir.path() + "/*.pnm"}));
  EXPECT_FALSE(fileExists(ini()));
  ui.files = {dir.file("mine.pnm")};
  EXPECT_TRUE(commands.saveCommand());
  EXPECT_EQ(app.settingsFileName, dir.file("mine.pnm"));
  EXPECT_TRUE(fileExists(dir.file("mine.pnm")));
  EXPECT_TRUE(fileExists(ini()));
}

TEST_F(CommandsFixture, NothingIsSavedIntoTheReadOnlyFolder) {
  // An installed program's demo lies under its install prefix: 保存 offers
  // the same name in the program folder and refuses a name under the prefix.
  const std::string prefix = dir.file("usr");
  ASSERT_TRUE(createFolders(Folders::beside(prefix + "/share/vantor/demo"), nullptr));
  commands.setReadOnlyFolder(prefix);
  app.settingsFileName = prefix + "/share/vantor/demo/demo.pnm";
  EXPECT_FALSE(commands.saveCommand());
  EXPECT_EQ(ui.dialogs, (std::vector<std::string>{"save|*.pnm|*.pnm|" + dir.file("demo.pnm")}));

  for (const std::string& name : {prefix + "/share/vantor/demo/demo.pnm", prefix + "/../usr/mine.pnm"}) {
    ui.files = {name};
    ui.shown.clear();
    EXPECT_FALSE(commands.saveCommand()) << name;
    ASSERT_EQ(ui.shown.size(), 1u) << name;
    EXPECT_EQ(ui.shown[0].text, "インストール先のフォルダーには保存できません。\r\n" + name);
    EXPECT_EQ(ui.shown[0].title, "ファイル保存エラー");
    EXPECT_FALSE(fileExists(name)) << name;
  }
  // A folder that only begins with the same letters is not inside it.
  ui.files = {dir.file("usrlocal.pnm")};
  EXPECT_TRUE(commands.saveCommand());
  EXPECT_TRUE(fileExists(dir.file("usrlocal.pnm")));
}

TEST_F(CommandsFixture, ExitPaths) {
  // Yes, then the save dialog is cancelled: the program settings are still
  // written and the program ends.
  ui.answers = {Answer::Yes};
  EXPECT_TRUE(app.requestClose());
  EXPECT_EQ(ui.shown.at(0).text, "現在の計測設定内容を保存しますか？");
  EXPECT_EQ(ui.dialogs.size(), 1u);
  EXPECT_TRUE(fileExists(ini()));
  EXPECT_EQ(views.calls.back(), "quit");

  // Cancel: nothing is written and the program goes on.
  fs::remove(ini());
  app.settingsFileName.clear();
  views.calls.clear();
  ui.answers = {Answer::Cancel};
  EXPECT_FALSE(app.requestClose());
  EXPECT_FALSE(fileExists(ini()));
  EXPECT_TRUE(views.calls.empty());
}

TEST_F(CommandsFixture, ExitEndsEvenWhenTheProgramSettingsCannotBeWritten) {
  fs::create_directories(dir.file("Vantor.ini/inside"));
  app.settingsFileName = dir.file("chosen.pnm");
  EXPECT_TRUE(app.requestClose());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].title, "ファイル保存エラー");
  EXPECT_TRUE(ui.shown[0].text.starts_with("設定ファイルを保存できませんでした。\r\n")) << ui.shown[0].text;
  EXPECT_EQ(views.calls.back(), "quit");
  EXPECT_TRUE(fs::is_directory(dir.file("Vantor.ini/inside")));
}

TEST_F(CommandsFixture, FailedWritesKeepTheOldFile) {
  // A missing folder, and a target that is a directory.
  for (const std::string& target : {dir.file("no/such/folder/x.pnm"), dir.path()}) {
    ui.shown.clear();
    EXPECT_FALSE(commands.exportFile(target)) << target;
    ASSERT_EQ(ui.shown.size(), 1u) << target;
    EXPECT_EQ(ui.shown[0].title, "ファイル保存エラー");
  }
  EXPECT_FALSE(fs::exists(dir.file("no")));

  // A full disk, simulated with a file size limit: the write fails midway
  // and both old files stay as they were.
  const std::string pnm = dir.file("old.pnm");
  write(pnm, "old pnm\r\n");
  write(ini(), "old ini\r\n");
  for (int i = 1; i <= 200; ++i) {
    app.items.append(
        ItemRecord::parse(std::to_string(i) + "\t項目" + std::to_string(i) + "\tPicNic\tA\t0\t127.0.0.1\t"));
  }
  ui.shown.clear();
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool saved = commands.saveToFile(pnm);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_EQ(ui.shown.size(), 2u);  // Vantor.ini, then the .pnm
  EXPECT_EQ(test::slurpUtf8(pnm), "old pnm\r\n");
  EXPECT_EQ(test::slurpUtf8(ini()), "old ini\r\n");
  // No temporary files are left behind.
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

TEST_F(CommandsFixture, StartUpKeepsAPictureSwitchWhoseFileIsMissing) {
  const std::string picture = dir.file("unmounted/背景.bmp");
  write(ini(), "[共通設定]\r\n表示画面に張り付けるピクチャファイル=" + picture +
                   "\r\n表示画面にピクチャファイルを張り付ける=1\r\n");
  app.start();
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(app.options.useBackgroundPicture, 1);
  commands.writeProgramSettings();
  EXPECT_NE(test::slurpUtf8(ini()).find("表示画面にピクチャファイルを張り付ける=1\r\n"), std::string::npos);

  // Loading the same settings as a file of the user's says why the picture is missing.
  app.options.useBackgroundPicture = 0;
  ASSERT_TRUE(fs::copy_file(ini(), dir.file("mine.pnm")));
  commands.load(dir.file("mine.pnm"));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].title, "ファイル設定エラー");
  EXPECT_EQ(app.options.useBackgroundPicture, 0);
}
