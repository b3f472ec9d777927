#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "app_fixture.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"
#include "vantor/core/settings_table.h"

using namespace vantor;
using S = SettingId;

namespace {

using TableFixture = test::AppFixture;

// A value of the setting's kind that differs from what `app` holds now.
std::string otherValue(const App& app, const Setting& s) {
  switch (s.kind) {
    case SettingKind::Text: return "x-" + std::string(s.key) + std::string(s.control);
    case SettingKind::Check: return settingText(app, s) == "2" ? "1" : "2";
    case SettingKind::Flag: return settingText(app, s) == "True" ? "False" : "True";
    case SettingKind::Number: return "4710.5";
    case SettingKind::State: return "2";
    case SettingKind::SheetSize: return "321,123";
  }
  return {};
}

std::map<S, std::string> allTexts(const App& app) {
  std::map<S, std::string> texts;
  for (const Setting& s : settingsTable()) texts[s.id] = settingText(app, s);
  return texts;
}

}  // namespace

// Each setting reaches a member of its own: changing one changes no other
// setting, except the keys that share one on purpose (the window's height
// and width are written twice; the three failed-read choices are one group).
TEST_F(TableFixture, EverySettingHasAMemberOfItsOwn) {
  const std::set<std::set<S>> shared = {
      {S::MainHeightJa, S::MainHeight},
      {S::MainWidthJa, S::MainWidth},
      {S::FailureDoNothing, S::FailureRetry, S::FailureKeepPrevious},
  };
  for (const Setting& s : settingsTable()) {
    test::TempDir d;
    App fresh(d.path(), ui, clock);
    const auto before = allTexts(fresh);
    const std::string value = otherValue(fresh, s);
    ASSERT_EQ(storeSetting(fresh, s, value), Stored::Changed) << s.key << s.control;
    const auto after = allTexts(fresh);
    std::set<S> changed;
    for (const auto& [id, text] : after)
      if (text != before.at(id)) changed.insert(id);
    std::set<S> expected = {s.id};
    for (const auto& group : shared)
      if (group.count(s.id)) expected = group;
    if (s.kind == SettingKind::Flag && expected.size() > 1) {
      // A choice turns itself on and the selected one off.
      EXPECT_TRUE(changed.count(s.id)) << s.key;
      EXPECT_TRUE(std::includes(expected.begin(), expected.end(), changed.begin(), changed.end())) << s.key;
    } else {
      EXPECT_EQ(changed, expected) << s.key << s.control;
    }
    // Every control shows one setting (the main window shows its geometry).
    if (s.control != "frmMain") {
      EXPECT_EQ(settingOfControl(s.control)->id, s.id) << s.control;
    }
  }
}

TEST_F(TableFixture, KindsReadTheirTextsAndRefuseOthers) {
  struct Case {
    S id;
    const char* text;
    Stored stored;
    const char* after;  // the setting as written after the step
  } cases[] = {
      {S::MainTop, "4710.5", Stored::Changed, "4710.5"},
      {S::MainTop, " 4710.5 ", Stored::Same, "4710.5"},
      {S::MainTop, "abc", Stored::Refused, "4710.5"},
      {S::MainTop, "1e999", Stored::Refused, "4710.5"},
      {S::MainTop, "", Stored::Changed, "0"},
      {S::MainTop, "233.33333", Stored::Changed, "233.3333"},
      {S::MainWindowState, "2", Stored::Changed, "2"},
      {S::MainWindowState, "3", Stored::Refused, "2"},
      {S::MainWindowState, "", Stored::Changed, "0"},
      {S::LogData, "1", Stored::Changed, "1"},
      {S::LogData, "5", Stored::Refused, "1"},
      {S::LogData, "0.6", Stored::Same, "1"},
      {S::ToolBox, "tRUE", Stored::Same, "True"},
      {S::ToolBox, "0", Stored::Changed, "False"},
      {S::ToolBox, "-1", Stored::Changed, "True"},
      {S::ToolBox, "yes", Stored::Refused, "True"},
      {S::FailureRetry, "True", Stored::Changed, "True"},
      {S::FailureDoNothing, "False", Stored::Same, "False"},  // not the selected one: stays
      {S::FailureRetry, "False", Stored::Changed, "False"},   // the selected one: none is
      {S::SheetSize, "300,400", Stored::Changed, "300,400"},
      {S::SheetSize, "250", Stored::Changed, "250,400"},      // height only
      {S::SheetSize, "260,abc", Stored::Changed, "260,400"},  // a width that is no number: height only
      {S::SheetSize, "500px,500", Stored::Refused, "260,400"},
      {S::SheetSize, "", Stored::Refused, "260,400"},
      {S::SheetSize, "20000,20000", Stored::TooLarge, "260,400"},
      {S::SheetSize, "6000,6000", Stored::TooLarge, "260,400"},
      {S::SheetSize, "2500,10000", Stored::Changed, "2500,10000"},
      {S::PicIp, "", Stored::Changed, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storeSetting(app, setting(c.id), c.text), c.stored) << setting(c.id).key << " = \"" << c.text << '"';
    EXPECT_EQ(settingText(app, c.id), c.after) << setting(c.id).key << " = \"" << c.text << '"';
  }
  EXPECT_TRUE(ui.shown.empty());
  EXPECT_TRUE(views.calls.empty());  // storing runs no behaviour
}

TEST_F(TableFixture, ChangeRunsTheControlsBehaviourOnlyWhenTheValueChanges) {
  // Recipients: an empty sender takes the first recipient, once.
  app.options.mailFrom.clear();
  EXPECT_EQ(changeSetting(app, S::MailTo, "a@example.jp,b@example.jp"), Stored::Changed);
  EXPECT_EQ(app.options.mailFrom, "a@example.jp");
  EXPECT_EQ(changeSetting(app, S::MailTo, "c@example.jp"), Stored::Changed);
  EXPECT_EQ(app.options.mailFrom, "a@example.jp");
  app.options.mailFrom.clear();
  EXPECT_EQ(changeSetting(app, S::MailTo, "c@example.jp"), Stored::Same);
  EXPECT_EQ(app.options.mailFrom, "");

  // Tool box on top.
  EXPECT_EQ(changeSetting(app, S::ToolBoxOnTop, "1"), Stored::Changed);
  EXPECT_EQ(changeSetting(app, S::ToolBoxOnTop, "1"), Stored::Same);
  EXPECT_EQ(changeSetting(app, S::ToolBoxOnTop, "0"), Stored::Changed);
  EXPECT_EQ(views.calls, (std::vector<std::string>{"setToolBoxOnTop(true)", "setToolBoxOnTop(false)"}));

  // The picture switch with a file that is not there: the message, and the
  // switch turns itself off again.
  views.calls.clear();
  app.options.backgroundPicture = dir.file("gone.bmp");
  EXPECT_EQ(changeSetting(app, S::UseBackgroundPicture, "1"), Stored::Changed);
  EXPECT_EQ(app.options.useBackgroundPicture, 0);
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "描画シートに張るピクチャファイル設定が不正です。\r\n" + dir.file("gone.bmp"));
  EXPECT_EQ(views.calls, (std::vector<std::string>{"clearBackgroundPicture", "redraw"}));
}

// Numbers typed into settings have one reading, the whole text; the window
// and the headless runner size the sheet through sheetSizeFor() with it.
TEST(SettingNumber, WholeTextOnly) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"500", 500},  {" 5E2 ", 500}, {"&H1F4", 500}, {"4710.5", 4710.5}, {"-5", -5},
      {"500px", {}}, {"", {}},       {"px500", {}},  {"5 00", {}},       {"abc", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(readNumber(c.text, NumberForm::Whole), c.value) << '"' << c.text << '"';
  EXPECT_TRUE(std::isinf(*readNumber("1e999", NumberForm::Whole)));

  Options o;
  o.sheetHeight = "500px";
  o.sheetWidth = "640";
  SheetSize s = sheetSizeFor(o, {300, 200});
  EXPECT_EQ(s.height, 200);
  EXPECT_EQ(s.width, 640);
}
