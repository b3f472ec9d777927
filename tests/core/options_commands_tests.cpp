/*
 * Tests the options commands against fake UI and view objects: validating and applying the sheet
 * size, loading it from a settings profile, choosing pictures and log files through one shared
 * browse dialog, and filling the mail sender from the recipients. `ui.files` queues one answer per
 * file dialog, with `std::nullopt` meaning cancelled. `ui.shown` collects the messages shown, and
 * `views.calls` records each view call in order.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"
#include "vantor/core/options_commands.h"
#include "vantor/core/settings_table.h"
#include "vantor/core/view_menu.h"
#include "vantor/settings/settings_file.h"

using namespace vantor;

namespace {

// Pictures whose file holds "BM" load.
struct OptionsCommands : test::AppFixture {
  OptionsCommands() {
    // A file counts as a loadable picture only when its bytes start with "BM", so "BM...." loads
    // and "text" does not.
    views.picturesLoad = [](const std::string& path) { return test::slurp(path).rfind("BM", 0) == 0; };
  }
};

using Strings = std::vector<std::string>;

}  // namespace

// The error text gives the rule: height and width each from 1 to 10000, and their product at most
// 25000000. So 6000 × 6000 = 36000000 fails, while 10000 × 2500 = 25000000 passes exactly; " 250 "
// and "640.7" are taken as 250 and 640.
TEST_F(OptionsCommands, CloseTakesTheSheetSizeOrKeepsTheOldOne) {
  struct Case {
    std::string height, width;
    bool taken;
    int sheetHeight, sheetWidth;
  } cases[] = {
      {"300", "400", true, 300, 400},       {" 250 ", "640.7", true, 250, 640}, {"abc", "400", false, 300, 400},
      {"300", "", false, 300, 400},         {"0", "400", false, 300, 400},      {"-5", "400", false, 300, 400},
      {"20000", "5", false, 300, 400},      {"6000", "6000", false, 300, 400},  {"500px", "1e9999", false, 300, 400},
      {"10000", "2500", true, 10000, 2500},
  };
  app.sheet = {400, 300};
  for (const auto& c : cases) {
    // Each case starts again from 400 wide and 300 high, because an accepted case changes the
    // sheet.
    app.sheet = {400, 300};
    app.options.sheetHeight = c.height;
    app.options.sheetWidth = c.width;
    ui.shown.clear();
    views.calls.clear();
    EXPECT_EQ(applyOptionsSheetSize(app), c.taken) << c.height << "," << c.width;
    EXPECT_EQ(app.sheet.height, c.sheetHeight) << c.height;
    EXPECT_EQ(app.sheet.width, c.sheetWidth) << c.height;
    // An accepted size is echoed in the caption as it was typed, spaces and fraction included. A
    // rejected one leaves the caption showing the size in force.
    const std::string caption =
        c.taken ? "描画シートサイズ " + c.height + " , " + c.width + " " : "描画シートサイズ 300 , 400 ";
    EXPECT_EQ(views.calls, (Strings{"sheetSizeLabelChanged(" + caption + ")", "redraw"})) << c.height;
    if (c.taken) {
      EXPECT_TRUE(ui.shown.empty());
    } else {
      // The boxes show the size in force again: the settings file never holds a bad size.
      ASSERT_EQ(ui.shown.size(), 1u);
      EXPECT_EQ(ui.shown[0].title, "描画シート設定エラー");
      EXPECT_EQ(ui.shown[0].text, "描画シートサイズ (縦 " + c.height + " , 横 " + c.width +
                                      ") で描画シートを作れないため、サイズを変えませんでした (縦 300 , 横 400)。\r\n"
                                      "縦と横は 1 から 10000 までの数値で、縦×横は 25000000 までにしてください。");
      EXPECT_EQ(app.options.sheetHeight, "300");
      EXPECT_EQ(app.options.sheetWidth, "400");
    }
  }
}

// The loop never resets the app, so each case keeps what the one before it left. A missing,
// unreadable or oversized entry therefore leaves the 250 × 400 set earlier.
TEST_F(OptionsCommands, ALoadedSheetSizeTakesEffectAtOnce) {
  struct Case {
    const char* line;  // "" for no 画像サイズ line
    int height, width;
  } cases[] = {{"画像サイズ=300,400", 300, 400},
               {"画像サイズ=250", 250, 400},
               {"", 250, 400},
               {"画像サイズ=abc,100", 250, 400},
               {"画像サイズ=20000,20000", 250, 400}};
  for (const auto& c : cases) {
    ui.shown.clear();
    readSettings(app, Profile::parse(std::string("[共通設定]\r\n") + c.line + "\r\n"));
    EXPECT_EQ(app.sheet.height, c.height) << c.line;
    EXPECT_EQ(app.sheet.width, c.width) << c.line;
  }
}

TEST_F(OptionsCommands, PictureUnderTheSheet) {
  const std::string good = dir.file("good.bmp"), bad = dir.file("bad.bmp");
  ASSERT_TRUE(writeBytesAtomic(good, "BM...."));
  ASSERT_TRUE(writeBytesAtomic(bad, "text"));

  // Cancelled: nothing changes.
  ui.files = {std::nullopt};
  EXPECT_FALSE(browseBackgroundPicture(app));
  EXPECT_TRUE(views.calls.empty());
  EXPECT_EQ(app.options.useBackgroundPicture, 0);

  // A picture: laid under the sheet, the switch on (its own behaviour lays it again).
  ui.files = {good};
  EXPECT_TRUE(browseBackgroundPicture(app));
  EXPECT_EQ(app.options.backgroundPicture, good);
  EXPECT_EQ(app.options.useBackgroundPicture, 1);
  // Laying the picture happens twice, once by the browse command and once when the switch turns
  // on, and each is followed by a redraw.
  EXPECT_EQ(views.calls, (Strings{"clearBackgroundPicture", "setBackgroundPicture(" + good + ")",
                                  "setBackgroundPicture(" + good + ")", "redraw", "redraw"}));
  EXPECT_TRUE(ui.shown.empty());

  // A file that is no picture while the switch is on: one message, the switch stays on.
  views.calls.clear();
  ui.files = {bad};
  EXPECT_TRUE(browseBackgroundPicture(app));
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "指定されたファイルが有効ではありません\r\n" + bad);
  EXPECT_EQ(ui.shown[0].title, "");
  EXPECT_EQ(ui.shown[0].icon, Icon::None);
  EXPECT_EQ(app.options.useBackgroundPicture, 1);

  // The same with the switch off: its own message follows, and it turns itself off.
  ui.shown.clear();
  // Turning the switch off first makes a bad file raise the switch's own error as a second
  // message.
  changeSetting(app, SettingId::UseBackgroundPicture, "0");
  ui.files = {bad};
  browseBackgroundPicture(app);
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[1].text, "描画シートに張るピクチャファイル設定が不正です。\r\n" + bad);
  EXPECT_EQ(ui.shown[1].title, "ファイル設定エラー");
  EXPECT_EQ(ui.shown[1].icon, Icon::Error);
  EXPECT_EQ(app.options.useBackgroundPicture, 0);
}

TEST_F(OptionsCommands, TheBrowseDialogIsSharedAndRemembersTheLastName) {
  app.options.picturePath = "sheet.jpg";
  app.options.logPath = "old.db";
  // The five answers are used up in order by the five dialog calls below.
  ui.files = {std::nullopt, dir.file("a.jpg"), std::nullopt, std::nullopt, dir.file("log.csv")};
  EXPECT_FALSE(browsePicturePath(app));  // cancelled: nothing changes
  EXPECT_EQ(app.options.picturePath, "sheet.jpg");
  EXPECT_TRUE(browsePicturePath(app));
  EXPECT_EQ(app.options.picturePath, dir.file("a.jpg"));
  EXPECT_FALSE(browseBackgroundPicture(app));
  EXPECT_FALSE(browseLogFile(app));
  EXPECT_EQ(app.options.logPath, "old.db");
  app.options.logFormat = "CSV";
  EXPECT_TRUE(browseLogFile(app));
  EXPECT_EQ(app.options.logPath, dir.file("log.csv"));
  // Each recorded dialog starts from the last name chosen in any of the three commands, so a.jpg
  // carries over to the background and log dialogs. The log filter follows logFormat, giving *.db
  // before it is set to CSV and *.csv after.
  EXPECT_EQ(ui.dialogs, (Strings{"save|*.jpg|*.jpg|sheet.jpg", "save|*.jpg|*.jpg|sheet.jpg",
                                 "open|*.bmp|*.bmp|" + dir.file("a.jpg"), "save|*.db|*.db|" + dir.file("a.jpg"),
                                 "save|*.csv|*.csv|" + dir.file("a.jpg")}));
}

TEST_F(OptionsCommands, TheFirstRecipientFillsAnEmptySender) {
  struct Case {
    Strings texts;  // the recipient box's text after each change
    std::string sender;
  } cases[] = {
      {{"A,B"}, "A"},                      // pasted
      {{"X", "XY", "XY,", "XY,Z"}, "X"},   // typed: the first keystroke fills the sender
      {{"a@example.jp"}, "a@example.jp"},  // no comma: the whole text
      {{",b@example.jp"}, ""},             // the first recipient is empty
  };
  for (const auto& c : cases) {
    app.options.mailFrom.clear();
    // Each text is a separate change, as keystrokes are. Once the first change fills the empty
    // sender, later changes leave it alone, so "XY,Z" still ends with "X".
    for (const auto& t : c.texts) changeSetting(app, SettingId::MailTo, t);
    EXPECT_EQ(app.options.mailFrom, c.sender) << c.texts.back();
  }
  app.options.mailFrom = "me@example.jp";  // a sender is kept
  changeSetting(app, SettingId::MailTo, "new@example.jp");
  EXPECT_EQ(app.options.mailFrom, "me@example.jp");
}
