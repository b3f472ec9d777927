/*
 * Feeds settings text through Profile::parse and readSettings into the fixture's App, then checks
 * how each kind of setting is stored. The kinds covered are check and flag values, the three-key
 * failure choice, missing keys, item records, limits with their messages, mail condition forms,
 * window geometry and the calls made to views. read takes a whole file text, and readCommon puts
 * its lines under the common section. The last test writes every entry of settingsTable with
 * settingsLines and reads it back.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"
#include "vantor/settings/settings_file.h"

using namespace vantor;

namespace {

struct ReaderFixture : test::AppFixture {
  void read(const std::string& text) { readSettings(app, Profile::parse(text)); }
  void readCommon(const std::string& lines) { read("[共通設定]\r\n" + lines); }
};

}  // namespace

// Only values that parse to 0, 1 or 2 are taken; 1.0 counts as 1 and empty as 0. So 5, -1 or text
// leave the old state, for example 5 read over 1 stays 1.
TEST_F(ReaderFixture, CheckValuesOutsideTheCheckStatesLeaveTheSetting) {
  struct Case {
    const char* value;
    int before, after;
  } cases[] = {{"5", 1, 1}, {"5", 0, 0}, {"abc", 1, 1}, {"-1", 1, 1}, {"0", 1, 0},
               {"1", 0, 1}, {"2", 0, 2}, {"", 1, 0},    {"1.0", 0, 1}};
  for (const auto& c : cases) {
    app.options.logData = c.before;
    readCommon(std::string("データを保存=") + c.value + "\r\n");
    EXPECT_EQ(app.options.logData, c.after) << '"' << c.value << "\" from " << c.before;
  }
}

// -1, 1 and True in any case set the flag, while False, 0 and empty clear it. Anything else, such
// as yes, keeps whatever was there.
TEST_F(ReaderFixture, FlagValues) {
  struct Case {
    const char* value;
    bool before, after;
  } cases[] = {{"-1", false, true},   {"1", false, true},     {"True", false, true},
               {"tRUE", false, true}, {"False", true, false}, {"0", true, false},
               {"", true, false},     {"yes", true, true},    {"yes", false, false}};
  for (const auto& c : cases) {
    app.view.mousePosition = c.before;
    readCommon(std::string("マウスの位置表示=") + c.value + "\r\n");
    EXPECT_EQ(app.view.mousePosition, c.after) << '"' << c.value << "\" from " << c.before;
  }
}

// The three keys fill one choice. With the first two True, the result is 1, so the later True
// wins; with no key True, the policy is -1.
TEST_F(ReaderFixture, FailedReadChoiceLastTrueWinsAndAllFalseSelectsNone) {
  const std::string k = "Picnicからデータが取得できなかった場合は";
  readCommon(k + "何もしない=True\r\n" + k + "すぐにリトライ=True\r\n" + k + "前回のデータを反映=False\r\n");
  EXPECT_EQ(app.options.failurePolicy, 1);
  readCommon("");
  EXPECT_EQ(app.options.failurePolicy, -1);
}

// An empty file empties text settings and zeroes geometry but leaves the sheet size alone. A
// single number sets only the height, with the width reading 500. A size or position that is not a
// number changes nothing.
TEST_F(ReaderFixture, MissingKeysGiveEmptyValuesButSheetSizeStays) {
  app.options.tableName = "old";
  app.options.sheetHeight = "300";
  app.geometry.top = 99;
  read("");
  EXPECT_EQ(app.options.tableName, "");
  EXPECT_EQ(app.options.sheetHeight, "300");
  EXPECT_EQ(app.geometry.top, 0);
  EXPECT_EQ(app.items.size(), 0);
  EXPECT_EQ(app.options.failurePolicy, -1);

  readCommon("画像サイズ=250\r\n");
  EXPECT_EQ(app.options.sheetHeight, "250");
  EXPECT_EQ(app.options.sheetWidth, "500");
  readCommon("画像サイズ=big,700\r\nメインフォーム_Top=high\r\n");
  EXPECT_EQ(app.options.sheetHeight, "250");
  EXPECT_EQ(app.options.sheetWidth, "500");
  EXPECT_EQ(app.geometry.top, 0);
}

// Record k fills row k-1 and is padded with tabs to seven fields. The 項目数 count decides how many
// rows exist, and rows without a record stay all empty.
TEST_F(ReaderFixture, ItemRecordsArePaddedToSevenFields) {
  read("[計測項目]\r\n項目数=3\r\n3=7\tx\r\n");
  ASSERT_EQ(app.items.size(), 3);
  ASSERT_EQ(app.items.size(), 3);
  EXPECT_EQ(app.items[0].text(), "\t\t\t\t\t\t");
  EXPECT_EQ(app.items[2].text(), "7\tx\t\t\t\t\t");
  EXPECT_EQ(app.items[2].id(), "7");
  EXPECT_EQ(app.items[2].name(), "x");
  EXPECT_EQ(app.items[0].name(), "");

  // A count of 2 with one record: two rows, the second empty. A longer
  // record keeps all its fields.
  const std::string web = "1\t気温\tWebText\tW\t\thttp://127.0.0.1:8080/\t気温\t3\t5";
  read("[計測項目]\r\n項目数=2\r\n1=" + web + "\r\n");
  ASSERT_EQ(app.items.size(), 2);
  EXPECT_EQ(app.items[0].text(), web);
  EXPECT_EQ(app.items[1].text(), "\t\t\t\t\t\t");
  EXPECT_EQ(app.items[1].id(), "");

  EXPECT_TRUE(ui.shown.empty());
}

// Each refused value gives exactly one message and leaves the earlier items and sheet size as they
// were. 6000 by 6000 passes the 10000 per-side limit, but its 36000000 pixels exceed 25000000.
TEST_F(ReaderFixture, ItemCountAndSheetSizeBeyondTheLimitsAreRefusedWithAMessage) {
  read("[計測項目]\r\n項目数=2\r\n1=1\ta\t式\r\n");
  app.options.sheetHeight = "300";
  app.options.sheetWidth = "400";
  struct Case {
    std::string text, message;
  } cases[] = {
      {"[計測項目]\r\n項目数=100000\r\n",
       "項目数=100000 は読み込める計測項目の数 (0～32767) を超えているため、計測項目を読み込みませんでした。"},
      {"[計測項目]\r\n項目数=-1\r\n",
       "項目数=-1 は読み込める計測項目の数 (0～32767) を超えているため、計測項目を読み込みませんでした。"},
      {"[共通設定]\r\n画像サイズ=20000,20000\r\n",
       "描画シートのサイズ (20000,20000) が大きすぎるため、設定しませんでした。\r\n1辺 10000 ピクセル、全体で "
       "25000000 ピクセルまでです。"},
      {"[共通設定]\r\n画像サイズ=6000,6000\r\n",  // each side allowed, the whole not
       "描画シートのサイズ (6000,6000) が大きすぎるため、設定しませんでした。\r\n1辺 10000 ピクセル、全体で "
       "25000000 ピクセルまでです。"},
      {"[共通設定]\r\n画像サイズ=10001\r\n",
       "描画シートのサイズ (10001) が大きすぎるため、設定しませんでした。\r\n1辺 10000 ピクセル、全体で "
       "25000000 ピクセルまでです。"},
  };
  for (const auto& c : cases) {
    ui.shown.clear();
    read(c.text);
    ASSERT_EQ(ui.shown.size(), 1u) << c.text;
    EXPECT_EQ(ui.shown[0].text, c.message);
    EXPECT_EQ(ui.shown[0].title, "ファイル読込エラー");
    EXPECT_EQ(app.options.sheetHeight, "300");
    EXPECT_EQ(app.options.sheetWidth, "400");
    if (c.text.find("項目数") != std::string::npos) {
      EXPECT_EQ(app.items.size(), 2);
      EXPECT_EQ(app.items[0].text(), "1\ta\t式\t\t\t\t");
    }
  }
  // At the limits.
  ui.shown.clear();
  // 2500 times 10000 is exactly 25000000, and 32767 is the top of the count range, so both are
  // accepted without a message.
  read("[共通設定]\r\n画像サイズ=2500,10000\r\n[計測項目]\r\n項目数=32767\r\n");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(app.options.sheetHeight, "2500");
  EXPECT_EQ(app.options.sheetWidth, "10000");
  EXPECT_EQ(app.items.size(), 32767);
}

// A size that makes no sheet is said, as the options window says it; the
// sheet stays and the options show (and save) the size in force.
TEST_F(ReaderFixture, SheetSizeThatMakesNoSheetIsSaidAndTheSheetStays) {
  // Values that are not positive numbers get a different message from the over-limit one. It names
  // the rejected values and the 500 by 500 sheet that is kept; a lone 0 is shown with the width
  // 500 filled in.
  struct Case {
    std::string size, height, width;
  } cases[] = {
      {"-5,-5", "-5", "-5"}, {"0,0", "0", "0"}, {"abc,300", "abc", "300"}, {"300,-5", "300", "-5"}, {"0", "0", "500"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ui.shown.clear();
    readCommon("画像サイズ=" + c.size + "\r\n");
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "描画シートサイズ (縦 " + c.height + " , 横 " + c.width +
                                    ") で描画シートを作れないため、サイズを変えませんでした (縦 500 , 横 500)。\r\n"
                                    "縦と横は 1 から 10000 までの数値で、縦×横は 25000000 までにしてください。");
    EXPECT_EQ(ui.shown[0].title, "ファイル読込エラー");
    EXPECT_EQ(app.sheet.width, 500);
    EXPECT_EQ(app.sheet.height, 500);
    // settingText reports the size in force, so the rejected text is not what gets saved.
    EXPECT_EQ(settingText(app, SettingId::SheetSize), "500,500");
  }
  ui.shown.clear();
  readCommon("画像サイズ=300,400\r\n");
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_EQ(app.sheet.height, 300);
  EXPECT_EQ(app.sheet.width, 400);
}

// The cases fix the forms. N=X,Y and N=X=Y turn their first = into a comma and are named N, while
// N,X=Y keeps its text but is named N,X.
TEST_F(ReaderFixture, ConditionForms) {
  struct Case {
    const char *line, *entry, *name;
  } cases[] = {
      {"N=X,Y", "N,X,Y", "N"}, {"N,X,Y", "N,X,Y", "N"},        {"N,X=Y", "N,X=Y", "N,X"},
      {"N=X=Y", "N,X=Y", "N"}, {"lonely", "lonely", "lonely"},  // neither "=" nor ",": kept, named by itself
  };
  std::string section = "[メール配信条件]\r\n";
  for (const auto& c : cases) section += std::string(c.line) + "\r\n";
  // The common section comes after the conditions, so the clock, status and layout calls show that
  // reading went on past them.
  read(section + "[共通設定]\r\n現在時刻を表示する=True\r\n");
  ASSERT_EQ(app.options.mailConditions.size(), std::size(cases));
  ASSERT_EQ(app.options.mailConditionNames.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(app.options.mailConditions[i], cases[i].entry) << cases[i].line;
    EXPECT_EQ(app.options.mailConditionNames[i], cases[i].name) << cases[i].line;
  }
  // The steps after the conditions still ran.
  EXPECT_EQ(app.status.panel[2], "現在時刻：2024年03月05日 07:08:09");
  ASSERT_GE(views.calls.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(views.calls.end() - 3, views.calls.end()),
            (std::vector<std::string>{"setClockTimer(true)", "statusChanged", "layout"}));

  read("[メール配信条件]\r\na,温度,1,以上,s\r\nb,温度,2,以下,t\r\n");
  EXPECT_EQ(app.options.mailConditions, (std::vector<std::string>{"a,温度,1,以上,s", "b,温度,2,以下,t"}));
  EXPECT_EQ(app.options.mailConditionNames, (std::vector<std::string>{"a", "b"}));
}

// Once Windowstate 2 is read, the earlier size keys still apply but the later _Top, _Left, _Height
// and _Width keys are refused. Top and left therefore keep 10 and 20.
TEST_F(ReaderFixture, MaximisedWindowRefusesTheLaterPositionAndSize) {
  app.geometry = {10, 20, 3000, 4000, 0};
  readCommon(
      "メインフォームの縦サイズ=5000\r\nメインフォームの横サイズ=6000\r\nメインフォームのWindowstate=2\r\n"
      "メインフォーム_Top=100\r\nメインフォーム_Left=200\r\nメインフォーム_Height=7000\r\nメインフォーム_Width="
      "8000\r\n");
  EXPECT_EQ(app.geometry.state, 2);
  EXPECT_EQ(app.geometry.height, 5000);
  EXPECT_EQ(app.geometry.width, 6000);
  EXPECT_EQ(app.geometry.top, 10);
  EXPECT_EQ(app.geometry.left, 20);

  // Back to normal: every key applies, the later ones last.
  readCommon("メインフォームの縦サイズ=5000\r\nメインフォーム_Height=7000\r\nメインフォーム_Top=100\r\n");
  EXPECT_EQ(app.geometry.state, 0);
  EXPECT_EQ(app.geometry.height, 7000);
  EXPECT_EQ(app.geometry.top, 100);
}

// The recipient list also fills the sender with its first address. The picture switch looks for
// its file and turns itself off with a message when the file is missing, while the on-top switch
// is set as read.
TEST_F(ReaderFixture, ControlBehavioursRunAsTheValuesChange) {
  app.options.mailFrom = "";
  app.options.toolBoxOnTop = 0;
  read(
      "[共通設定]\r\nツールボックス表示=True\r\nツールボックスを前面に表示=1\r\n"
      "表示画面に張り付けるピクチャファイル=/nowhere/背景.bmp\r\n表示画面にピクチャファイルを張り付ける=1\r\n"
      "[メール配信]\r\n配信先リスト=a@example.jp,b@example.jp\r\n");
  EXPECT_EQ(app.options.mailTo, "a@example.jp,b@example.jp");
  EXPECT_EQ(app.options.mailFrom, "a@example.jp");
  // The picture does not exist: its message, and the box turns itself off.
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "描画シートに張るピクチャファイル設定が不正です。\r\n/nowhere/背景.bmp");
  EXPECT_EQ(app.options.useBackgroundPicture, 0);
  EXPECT_EQ(app.options.toolBoxOnTop, 1);
  // The tool box is shown before the on-top switch is read (step order).
  EXPECT_EQ(views.calls.front(), "showToolBox(false)");
  EXPECT_EQ(views.calls.back(), "layout");

  views.calls.clear();
  read("[共通設定]\r\nツールボックス表示=False\r\n");
  EXPECT_EQ(views.calls.front(), "hideToolBox");
}

// Every setting a file keeps is written and read back: the writer walks the
// settings table, the reader's steps take each of its settings.
TEST_F(ReaderFixture, EverySettingOfTheTableSurvivesWriteAndRead) {
  // A second App is filled through storeSetting with a value unlike its default for each kind. Its
  // lines are then read into the fixture's app.
  test::TempDir d;
  App written(d.path(), ui, clock);
  ASSERT_TRUE(writeBytesAtomic(d.file("背景.bmp"), "BM"));
  for (const Setting& s : settingsTable()) {
    std::string v;
    switch (s.kind) {
      case SettingKind::Text: v = "x-" + std::string(s.key); break;
      // Check and flag values are flipped from the current ones, so they differ from the default.
      case SettingKind::Check: v = settingText(written, s) == "1" ? "2" : "1"; break;
      case SettingKind::Flag: v = settingText(written, s) == "True" ? "False" : "True"; break;
      case SettingKind::Number: v = "4710.5"; break;
      case SettingKind::State: v = "0"; break;  // a normal window: its place and size are taken too
      case SettingKind::SheetSize: v = "321,123"; break;
    }
    if (s.id == SettingId::BackgroundPicture) v = d.file("背景.bmp");  // there, so the switch stays on
    ASSERT_NE(storeSetting(written, s, v), Stored::Refused) << s.key;
  }
  std::string text;
  for (const auto& line : settingsLines(written)) text += line + "\r\n";
  read(text);
  int compared = 0;
  for (const Setting& s : settingsTable()) {
    if (s.section.empty()) continue;
    EXPECT_EQ(settingText(app, s), settingText(written, s)) << s.key;
    // compared counts settings whose written value differs from a fresh App's. This makes sure the
    // round trip is tested on values that are not defaults.
    if (settingText(App(d.path(), ui, clock), s) != settingText(written, s)) ++compared;
  }
  EXPECT_GE(compared, 35);  // all but the window state and one of each shared pair differ from the defaults
  EXPECT_TRUE(ui.shown.empty());
}
