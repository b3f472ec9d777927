// Alarm states, the alarm set over the item table, the settings section and
// the return template.
#include <gtest/gtest.h>

#include "fakes.h"
#include "vantor/alarm/alarm.h"
#include "vantor/alarm/alarm_set.h"
#include "vantor/alarm/return_mail.h"
#include "vantor/alarm/settings_section.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/item_table.h"

using namespace vantor;
using namespace vantor::alarm;

namespace {

char letter(State s) { return "nukr"[static_cast<int>(s)]; }

// Events: H the condition holds, C it is cleared, B it does not hold but is
// within the deadband, A acknowledge. States: n 正常, u 発生・未確認,
// k 発生・確認済, r 復帰・未確認.
std::string run(Machine m, const Settings& s, std::string_view events) {
  std::string states;
  for (char e : events) {
    State after = e == 'A' ? m.acknowledge() : m.measure(e == 'H', e == 'C', s);
    states += letter(after);
  }
  return states;
}

Settings delays(int on, int off) {
  Settings s;
  s.onDelay = on;
  s.offDelay = off;
  return s;
}

ItemTable table(const std::vector<std::pair<std::string, std::string>>& items) {
  ItemTable t;
  int id = 0;
  for (const auto& [name, value] : items)
    t.append(ItemRecord::parse(std::to_string(++id) + "\t" + name + "\t式\t\t" + value + "\t\t"));
  return t;
}

Stamp at(int second) {
  Stamp s = stampAt(1'700'000'000'000LL + second * 1000LL);
  return s;
}

}  // namespace

TEST(AlarmMachine, StateTable) {
  struct Case {
    State from;
    Settings settings;
    const char* events;
    const char* states;
  } cases[] = {
      // Every transition of the standard, defaults.
      {State::Normal, {}, "H", "u"},            // raise
      {State::Normal, {}, "C", "n"},            // stays normal
      {State::ActiveUnacked, {}, "A", "k"},     // acknowledge while active
      {State::ActiveUnacked, {}, "C", "r"},     // returns before anyone saw it
      {State::ActiveUnacked, {}, "H", "u"},     // still active
      {State::ActiveAcked, {}, "C", "n"},       // acknowledged, returns to normal
      {State::ActiveAcked, {}, "H", "k"},       // still active, stays acknowledged
      {State::ReturnedUnacked, {}, "A", "n"},   // acknowledge after the return
      {State::ReturnedUnacked, {}, "H", "u"},   // active again before anyone saw it
      {State::ReturnedUnacked, {}, "C", "r"},   // stays returned
      {State::Normal, {}, "A", "n"},            // acknowledge changes nothing in normal
      {State::ActiveAcked, {}, "A", "k"},       // ... nor when acknowledged
      {State::Normal, {}, "HACHCA", "uknurn"},  // a whole life
      {State::Normal, {}, "HCHAC", "urukn"},    // raised again, then acknowledged
      // Deadband: between the reference and the deadband the alarm stays.
      {State::Normal, {}, "B", "n"},  // within the deadband, never raises
      {State::Normal, {}, "HBBC", "uuur"},
      {State::Normal, {}, "HABBC", "ukkkn"},
      // On-delay 2: it must hold at 3 consecutive measurements.
      {State::Normal, delays(2, 0), "HHH", "nnu"},
      {State::Normal, delays(2, 0), "HHCHHH", "nnnnnu"},  // a break starts the count again
      {State::Normal, delays(2, 0), "HHBHHH", "nnnnnu"},
      {State::ReturnedUnacked, delays(2, 0), "HHH", "rru"},
      {State::ReturnedUnacked, delays(2, 0), "HHA", "rrn"},
      // Off-delay 2: cleared at 3 consecutive measurements.
      {State::Normal, delays(0, 2), "HCCC", "uuur"},
      {State::Normal, delays(0, 2), "HCCHCCC", "uuuuuur"},
      {State::Normal, delays(0, 2), "HCCBCCC", "uuuuuur"},  // within the deadband is no clearing
      {State::Normal, delays(0, 2), "HACCC", "ukkkn"},
      {State::Normal, delays(1, 1), "HHCCHH", "nuurru"},
  };
  for (const Case& c : cases) {
    Machine m;
    m.state = c.from;
    EXPECT_EQ(run(m, c.settings, c.events), c.states) << "from " << stateText(c.from) << " events " << c.events
                                                      << " delays " << c.settings.onDelay << "/" << c.settings.offDelay;
  }
}

TEST(AlarmMachine, ClearedByDeadband) {
  struct Case {
    Comparison c;
    double value;
    double deadband;
    bool cleared;
  } cases[] = {
      {Comparison::Above, 30, 0, true},  {Comparison::Above, 30.1, 0, false}, {Comparison::Above, 29, 2, false},
      {Comparison::Above, 28, 2, true},  {Comparison::Below, 30, 0, true},    {Comparison::Below, 31, 2, false},
      {Comparison::Below, 32, 2, true},  {Comparison::Equal, 30, 0, false},   {Comparison::Equal, 30.5, 0, true},
      {Comparison::Equal, 31, 1, false}, {Comparison::Equal, 28.9, 1, true},  {Comparison::Never, 30, 5, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clearedBy(c.c, 30, c.value, c.deadband), c.cleared)
        << static_cast<int>(c.c) << " " << c.value << " " << c.deadband;
  // With no deadband, cleared is exactly "does not hold".
  for (Comparison c : {Comparison::Above, Comparison::Equal, Comparison::Below})
    for (double v : {29.0, 30.0, 31.0}) EXPECT_EQ(clearedBy(c, 30, v, 0), !conditionHolds(c, 30, v));
}

TEST(AlarmSet, FollowsTheConditionsOnTheItemValues) {
  ItemTable items = table({{"温度", "20"}, {"湿度", "50"}, {"圧力", "1"}});
  AlarmSet set;
  Config config;
  config.byCondition["湿度"].deadband = 5;
  EXPECT_TRUE(set.configure({"高温,温度,30,以上,高温です", "湿度,湿度,60,以上,湿度", "圧力,圧力,1,同じ,p",
                             "旧,温度,30,True,x", "基準,温度,abc,以上,x", "無し,風速,1,以上,x"},
                            config, at(0))
                  .empty());
  ASSERT_EQ(set.alarms().size(), 6u);

  // 圧力 holds at once; the others stay normal.
  auto t = set.evaluate(items, at(1));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].condition, "圧力");
  EXPECT_EQ(t[0].value, "1");
  EXPECT_EQ(eventText(t[0]), ":警報発生(圧力,圧力,1,正常→発生・未確認)");
  EXPECT_EQ(set.unacknowledged(), 1);

  items.setValue(0, "30");  // equal: "以上" does not hold
  items.setValue(1, "61");
  items.setValue(2, "1.5");
  t = set.evaluate(items, at(2));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(eventText(t[0]), ":警報発生(湿度,湿度,61,正常→発生・未確認)");
  EXPECT_EQ(eventText(t[1]), ":警報復帰(圧力,圧力,1.5,発生・未確認→復帰・未確認)");
  EXPECT_EQ(set.alarms()[1].raisedValue, "61");
  EXPECT_EQ(set.alarms()[1].since, at(2));

  items.setValue(1, "56");  // below the reference, within the deadband
  EXPECT_TRUE(set.evaluate(items, at(3)).empty());
  EXPECT_EQ(set.alarms()[1].state(), State::ActiveUnacked);
  EXPECT_EQ(set.alarms()[1].value, "56");
  EXPECT_EQ(set.alarms()[1].raisedValue, "61");

  t = set.acknowledgeAll("operator", "見ました", at(4));
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(eventText(t[0]), ":警報確認(湿度,湿度,56,発生・未確認→発生・確認済,operator,見ました)");
  EXPECT_EQ(eventText(t[1]), ":警報確認(圧力,圧力,1.5,復帰・未確認→正常,operator,見ました)");
  EXPECT_EQ(set.unacknowledged(), 0);
  EXPECT_TRUE(set.acknowledgeAll("operator", "", at(5)).empty());

  items.setValue(1, "55");
  t = set.evaluate(items, at(6));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(eventText(t[0]), ":警報復帰(湿度,湿度,55,発生・確認済→正常)");
  EXPECT_TRUE(set.takeReturnMails().empty());  // not asked for
}

TEST(AlarmSet, ANonNumberLeavesTheStateAndIsNotedOnce) {
  ItemTable items = table({{"温度", "31"}});
  AlarmSet set;
  set.configure({"高温,温度,30,以上,s"}, {}, at(0));
  ASSERT_EQ(set.evaluate(items, at(1)).size(), 1u);
  for (const char* v : {"Err:3", "", "Err:3"}) {
    items.setValue(0, v);
    EXPECT_TRUE(set.evaluate(items, at(2)).empty());
    EXPECT_EQ(set.alarms()[0].state(), State::ActiveUnacked);
  }
  auto notes = set.takeNotes();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], ":警報「高温」の計測項目「温度」の値「Err:3」が数値ではないため、警報の状態を変えませんでした");
  items.setValue(0, "29");
  EXPECT_EQ(set.evaluate(items, at(3)).size(), 1u);
  items.setValue(0, "x");
  set.evaluate(items, at(4));
  EXPECT_EQ(set.takeNotes().size(), 1u);  // noted again after a number
}

TEST(AlarmSet, ReconfiguringKeepsStatesByNameAndEndsRemovedAlarms) {
  ItemTable items = table({{"a", "5"}, {"b", "5"}});
  AlarmSet set;
  Config c;
  c.byCondition["B"].returnMail = true;
  set.configure({"A,a,1,以上,sa", "B,b,1,以上,sb"}, c, at(0));
  EXPECT_EQ(set.evaluate(items, at(1)).size(), 2u);

  // B moves first and gets an on-delay; A is removed.
  c.byCondition["B"].onDelay = 3;
  auto t = set.configure({"B,b,1,以上,sb", "C,a,9,以上,sc"}, c, at(2));
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].cause, Cause::Removal);
  EXPECT_EQ(eventText(t[0]), ":警報解除(A,a,5,発生・未確認→正常)");
  ASSERT_EQ(set.alarms().size(), 2u);
  EXPECT_EQ(set.alarms()[0].state(), State::ActiveUnacked);
  EXPECT_EQ(set.alarms()[0].settings.onDelay, 3);
  EXPECT_EQ(set.alarms()[1].state(), State::Normal);

  items.setValue(1, "0");
  t = set.evaluate(items, at(3));
  ASSERT_EQ(t.size(), 1u);
  auto mails = set.takeReturnMails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "sb");
  // An acknowledgement is no return.
  set.acknowledge(0, "u", "", at(4));
  EXPECT_TRUE(set.takeReturnMails().empty());
}

TEST(AlarmSet, StampText) {
  Stamp s;
  s.local = {2026, 1, 2, 3, 4, 5};
  s.millisecond = 7;
  s.utcOffsetMinutes = 9 * 60;
  EXPECT_EQ(s.text(), "2026/01/02 03:04:05.007+09:00");
  s.utcOffsetMinutes = -(3 * 60 + 30);
  EXPECT_EQ(s.text(), "2026/01/02 03:04:05.007-03:30");
}

TEST(AlarmSettingsSection, RoundTripAndOnlyWhenNotDefault) {
  Config c;
  EXPECT_TRUE(sectionLines(c, {"a", "b"}).empty());
  c.byCondition["a"] = Settings{};  // default: not written
  EXPECT_TRUE(sectionLines(c, {"a"}).empty());

  c.byCondition["a"].priority = Priority::High;
  c.byCondition["a"].deadband = 0.25;
  c.byCondition["b,=x"].onDelay = 2;
  c.byCondition["b,=x"].offDelay = 1000000;
  c.byCondition["b,=x"].returnMail = true;
  c.byCondition["gone"].priority = Priority::Low;  // no such condition: dropped
  c.sound = true;
  const auto lines = sectionLines(c, {"a", "b,=x", "a", "z"});
  const std::vector<std::string> expected = {"[警報設定]", "警報音=1", "警報=高,0.25,0,0,0,a",
                                             "警報=中,0,2,1000000,1,b,=x"};
  EXPECT_EQ(lines, expected);

  std::vector<SectionProblem> problems;
  const Config back = parseSection({lines.begin() + 1, lines.end()}, &problems);
  EXPECT_TRUE(problems.empty());
  Config want = c;
  want.byCondition.erase("gone");
  EXPECT_EQ(back, want);

  // The widest deadband comes back whole.
  Config wide;
  wide.byCondition["w"].deadband = 1.7976931348623157e308;
  const auto wideLines = sectionLines(wide, {"w"});
  EXPECT_EQ(parseSection({wideLines.begin() + 1, wideLines.end()}), wide);
}

TEST(AlarmSettingsSection, ABadLineIsSaidAndTheOthersAreRead) {
  std::vector<SectionProblem> problems;
  const Config c = parseSection(
      {
          "警報=低,1.5,0,0,0,good",
          "警報=最高,0,0,0,0,p",      // priority
          "警報=高,-1,0,0,0,d",       // negative deadband
          "警報=高,1e3,0,0,0,e",      // no exponents
          "警報=高,nan,0,0,0,n",      //
          "警報=高,0,1000001,0,0,o",  // delay beyond the limit
          "警報=高,0,0,-1,0,f",       //
          "警報=高,0,0,0,2,m",        // return mail
          "警報=高,0,0,0,0,",         // no name
          "警報=高,0,0",              // too few fields
          "警報音=yes",               //
          "音量=3",                   // unknown key
          "ただの行",                 // no key
          "警報音=1",
      },
      &problems);
  EXPECT_EQ(problems.size(), 12u);
  EXPECT_TRUE(c.sound);
  ASSERT_EQ(c.byCondition.size(), 1u);
  EXPECT_EQ(c.byCondition.at("good").priority, Priority::Low);
  EXPECT_EQ(c.byCondition.at("good").deadband, 1.5);
  const std::string m = problemsMessage(problems);
  EXPECT_NE(m.find("警報=最高,0,0,0,0,p：優先度は 高、中、低 のいずれかです"), std::string::npos) << m;
  EXPECT_NE(m.find("ほか 7 行"), std::string::npos) << m;
}

TEST(ReturnTemplate, OwnFileBesideTheConditionTemplate) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(writeReturnTemplate(dir.path(), "高温", "温度は'温度'度に\n戻りました", error)) << error;
  ASSERT_TRUE(writeTemplate(dir.path(), "高温", "高温です", error)) << error;
  EXPECT_EQ(*readBytes(dir.file("高温.rmsg")), toCp932("温度は'温度'度に\r\n戻りました\r\n"));
  EXPECT_EQ(*readReturnTemplate(dir.path(), "高温"), "温度は'温度'度に\r\n戻りました\r\n");
  EXPECT_EQ(*readTemplate(dir.path(), "高温"), "高温です\r\n");
  EXPECT_FALSE(readReturnTemplate(dir.path(), "低温"));
  EXPECT_FALSE(readReturnTemplate(dir.path(), "../高温"));
  EXPECT_FALSE(writeReturnTemplate(dir.path(), "a/b", "x", error));
  EXPECT_EQ(returnSubject("高温"), "高温（復帰）");
}
