// The alarms in the program: after every due measurement whatever the mail
// switch, the journal before the event log, acknowledgement, the return
// mail under the pitch, and the settings file's section.
#include <gtest/gtest.h>

#include "fake_sender.h"
#include "fakes.h"
#include "vantor/alarm/settings_section.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/engine/engine.h"
#include "vantor/engine/headless.h"
#include "vantor/settings/settings_file.h"

using namespace vantor;

namespace {

class StillTimer final : public Timer {
 public:
  void start(std::int64_t) override {}
  void stop() override {}
};

class EngineAlarms : public ::testing::Test {
 protected:
  EngineAlarms() {
    Options& o = e.app.options;
    o.smtpServer = "127.0.0.1\t2525";
    o.mailTo = "a@example.com";
    o.mailFrom = "vantor@example.com";
    o.mailPitch = "0";
    e.onAlarmTransition = [this](const alarm::Transition& t) { seen.push_back(alarm::eventText(t)); };
  }
  void item(const std::string& name, const std::string& expression) {
    const int id = e.app.items.size() + 1;
    e.app.items.append(ItemRecord::parse(std::to_string(id) + "\t" + name + "\t式\t\t\t" + expression + "\t"));
  }
  void condition(const std::string& line) {
    e.app.options.mailConditions.push_back(line);
    e.app.options.mailConditionNames.push_back(line.substr(0, line.find(',')));
  }
  void value(int k, const std::string& v) { e.app.items.setValue(k, v); }
  void advanceSeconds(double s) { clock.time = fromSerial(toSerial(clock.time) + s / 86400.0); }
  std::vector<std::string> alarmLogLines() {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(test::slurpUtf8(dir.file("Vantor.log"))))
      if (auto at = line.find(":警"); at != std::string::npos) out.push_back(line.substr(at));
    return out;
  }

  test::TempDir dir;
  test::FakeUi ui;
  test::FakeClock clock;
  StillTimer timer;
  test::FakeSender sender;
  Engine e{dir.path(), ui, clock, timer, &sender};
  std::vector<std::string> seen;
};

}  // namespace

TEST_F(EngineAlarms, EveryDueMeasurementWithMailOffGoesToJournalThenLog) {
  item("温度", "35");
  condition("高温,温度,30,以上,高温");
  e.app.options.mailNotify = 0;
  e.run.start();
  ASSERT_TRUE(e.app.measuring);
  EXPECT_TRUE(seen.empty());  // the start's first cycle is no due measurement
  e.run.tick();               // sets the timer's reference
  clock.ms += 1000;
  ASSERT_TRUE(e.run.tick());
  const std::vector<std::string> raised = {":警報発生(高温,温度,35,正常→発生・未確認)"};
  EXPECT_EQ(seen, raised);
  EXPECT_EQ(alarmLogLines(), raised);
  ASSERT_TRUE(e.alarmJournal());
  auto rows = e.alarmJournal()->history({});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].toState, "発生・未確認");
  EXPECT_TRUE(fileExists(dir.file("Vantor.alarms.db")));
  EXPECT_TRUE(sender.calls().empty());

  e.acknowledgeAlarm(0, "見た");
  EXPECT_EQ(e.alarms.unacknowledged(), 0);
  rows = e.alarmJournal()->history({});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].user, alarm::osUserName());
  EXPECT_EQ(rows[1].comment, "見た");
  EXPECT_EQ(alarmLogLines().back(),
            ":警報確認(高温,温度,35,発生・未確認→発生・確認済," + alarm::osUserName() + ",見た)");
  e.run.stopOperation();
}

TEST_F(EngineAlarms, ReturnMailUnderThePitchWithItsOwnTemplate) {
  e.app.options.mailNotify = 1;
  item("温度", "");
  item("湿度", "");
  condition("高温,温度,30,以上,高温");
  condition("多湿,湿度,80,以上,多湿");
  ASSERT_TRUE(writeBytesAtomic(dir.file("高温.msg"), toCp932("高温です")));
  ASSERT_TRUE(writeBytesAtomic(dir.file("多湿.msg"), toCp932("多湿です")));
  ASSERT_TRUE(writeBytesAtomic(dir.file("高温.rmsg"), toCp932("温度は'温度'度に戻りました")));
  alarm::Settings s;
  s.returnMail = true;
  e.setAlarmSettings("高温", s);
  e.setAlarmSettings("多湿", s);  // no .rmsg: said once, not sent

  auto tick = [&] {
    e.notifier.check();
    e.checkAlarms();
    e.notifier.finish();
  };
  value(0, "35");
  value(1, "90");
  tick();  // the raise mail of 高温
  advanceSeconds(1);
  value(0, "25");
  value(1, "10");
  tick();  // 高温 returns: its mail goes out; 多湿's template is missing
  advanceSeconds(1);
  value(0, "35");
  tick();  // the raise mail again
  value(0, "20");
  tick();  // the same second: the return mail waits for the pitch
  ASSERT_EQ(sender.calls().size(), 3u);
  advanceSeconds(1);
  tick();
  const auto calls = sender.calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].subject, "高温");
  EXPECT_EQ(calls[1].subject, "高温（復帰）");
  EXPECT_EQ(calls[1].body, "温度は25度に戻りました");
  EXPECT_EQ(calls[3].subject, "高温（復帰）");
  EXPECT_EQ(calls[3].body, "温度は20度に戻りました");
  int said = 0;
  for (const auto& line : splitLines(test::slurpUtf8(dir.file("Vantor.log"))))
    said +=
        line.find(":復帰メールのメッセージファイル「多湿.rmsg」が無いため、送信しませんでした") != std::string::npos;
  EXPECT_EQ(said, 1);
}

TEST_F(EngineAlarms, RemovedConditionEndsItsAlarm) {
  item("温度", "");
  condition("高温,温度,30,以上,高温");
  value(0, "40");
  e.checkAlarms();
  e.app.options.mailConditions.clear();
  e.app.options.mailConditionNames.clear();
  e.checkAlarms();
  EXPECT_EQ(seen.back(), ":警報解除(高温,温度,40,発生・未確認→正常)");
  EXPECT_TRUE(e.alarms.alarms().empty());
}

TEST_F(EngineAlarms, SettingsSectionWrittenOnlyWhenNotDefaultAndReadBack) {
  item("温度", "1");
  condition("高温,温度,30,以上,高温");
  condition("低温,温度,0,以下,低温");
  const std::string plain = settingsBytes(e.app);
  EXPECT_EQ(plain.find(toCp932("警報")), std::string::npos);

  alarm::Settings s;
  s.priority = alarm::Priority::High;
  s.deadband = 1.5;
  s.offDelay = 3;
  e.setAlarmSettings("低温", s);
  e.setAlarmSound(true);
  e.setAlarmSettings("消えた", s);  // no such condition: not written
  const std::string bytes = settingsBytes(e.app);
  ASSERT_EQ(bytes.substr(0, plain.size()), plain);  // the sections before keep their bytes
  EXPECT_EQ(bytes.substr(plain.size()), toCp932("\r\n[警報設定]\r\n警報音=1\r\n警報=高,1.5,0,3,0,低温\r\n"));

  // Back to defaults: the section goes again.
  e.setAlarmSettings("低温", {});
  e.setAlarmSettings("消えた", {});
  e.setAlarmSound(false);
  EXPECT_EQ(settingsBytes(e.app), plain);

  // Read back, with a bad line said and the rest kept.
  ASSERT_TRUE(writeBytesAtomic(dir.file("a.pnm"), bytes + toCp932("警報=特,0,0,0,0,高温\r\n") + "\r\n"));
  e.app.options.alarmLines.clear();
  ASSERT_TRUE(e.settings.loadFile(dir.file("a.pnm")));
  EXPECT_EQ(e.alarmSettingsOf("低温"), s);
  EXPECT_TRUE(e.alarmSound());
  EXPECT_TRUE(e.alarmSettingsOf("高温").isDefault());
  ASSERT_FALSE(ui.shown.empty());
  EXPECT_NE(ui.shown.back().text.find("警報=特,0,0,0,0,高温：優先度は"), std::string::npos) << ui.shown.back().text;
  EXPECT_EQ(e.app.options.mailConditions.size(), 2u);
  e.checkAlarms();
  EXPECT_EQ(e.alarms.alarms()[1].settings, s);

  // A file without the section: every alarm at its defaults.
  ASSERT_TRUE(writeBytesAtomic(dir.file("b.pnm"), plain + "\r\n"));
  ASSERT_TRUE(e.settings.loadFile(dir.file("b.pnm")));
  EXPECT_TRUE(e.app.options.alarmLines.empty());
  EXPECT_EQ(settingsBytes(e.app), plain);
}

// A headless run records every transition in the journal, the event log and
// on standard error, in the same order.
TEST(HeadlessAlarms, JournalEventLogAndStandardError) {
  test::TempDir dir;
  const std::string text =
      "[共通設定]\r\nリフレッシュタイム=0.1\r\nイベントログの保存=1\r\n\r\n[メール配信条件]\r\n交互,y,1,以上,"
      "交互\r\n\r\n"
      "[計測項目]\r\n項目数=2\r\n1=1\tx\t式\tX\t\tX + 1\t\r\n2=2\ty\t式\tY\t\tX Mod 4\t\r\n\r\n"
      "[警報設定]\r\n警報=高,0,0,0,0,交互\r\n";
  // Two script passes a measurement: y is 2, 0, 2, 0, ... at the due ones.
  ASSERT_TRUE(writeBytesAtomic(dir.file("in.pnm"), toCp932(text)));
  HeadlessOptions o;
  std::string error;
  ASSERT_TRUE(parseHeadlessArgs({dir.file("in.pnm"), "--cycles", "5"}, o, error)) << error;
  std::ostringstream out, err;
  EXPECT_EQ(runHeadless(o, dir.path(), out, err), 0) << err.str();

  std::vector<std::string> said, logged, stored;
  for (const std::string& line : splitLines(err.str()))
    if (auto at = line.find(" 警報"); at != std::string::npos) {
      EXPECT_EQ(line.rfind("20", 0), 0u) << line;  // the time first, no "Vantor:" of a problem
      said.push_back(line.substr(at + 1));
    }
  for (const std::string& line : splitLines(test::slurpUtf8(dir.file("Vantor.log"))))
    if (auto at = line.find(":警報"); at != std::string::npos) logged.push_back(line.substr(at + 1));
  std::string jerror;
  auto journal = alarm::Journal::open(dir.file(alarm::kJournalFileName), jerror);
  ASSERT_TRUE(journal) << jerror;
  for (const auto& r : journal->history({}))
    stored.push_back((r.toState == "発生・未確認" ? "警報発生(" : "警報復帰(") + r.condition + "," + r.item + "," +
                     r.value + "," + r.fromState + "→" + r.toState + ")");
  EXPECT_GE(said.size(), 3u) << err.str();
  EXPECT_EQ(said, logged);
  EXPECT_EQ(said, stored);
  EXPECT_EQ(said[0].substr(0, 12), "警報発生");
}
