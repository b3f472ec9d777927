// The settings file keeps the conditions that the condition list shows.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "vantor/settings/settings_file.h"

using namespace vantor;

TEST(SettingsWriter, WritesOnlyTheConditionsTheListShows) {
  test::TestApp t;
  App& app = t.app;
  app.options.mailConditions = {"一,温度,30,以上,一", "二,温度,30,以上,二", "三,温度,30,以上,三"};
  // Only the first two conditions have a name in the list, so the third must not be written.
  app.options.mailConditionNames = {"一", "二"};
  auto lines = settingsLines(app);
  auto at = std::find(lines.begin(), lines.end(), "[メール配信条件]");
  ASSERT_NE(at, lines.end());
  // The three lines after the heading are the two listed conditions, then an empty line.
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
            (std::vector<std::string>{"一,温度,30,以上,一", "二,温度,30,以上,二", ""}));
  // With no names listed, no condition is written and the heading is followed at once by the empty
  // line.
  app.options.mailConditionNames.clear();
  lines = settingsLines(app);
  at = std::find(lines.begin(), lines.end(), "[メール配信条件]");
  EXPECT_EQ(*(at + 1), "");
}
