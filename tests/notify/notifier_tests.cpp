// The check of a due measurement and Send, with a fake clock and the fake
// sender.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "mail_fixture.h"

using namespace vantor;
using test::MailFixture;

namespace {

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

class Check : public MailFixture {
 protected:
  // One due measurement's check, the sends it started waited for.
  void tick() {
    notifier.check();
    notifier.finish();
  }
};

TEST_F(Check, APitchOfOneMinuteSendsOnceThenOnlyAfterMoreThanSixtySeconds) {
  item("温度", "35");
  condition("高温,温度,30,以上,高温");
  writeTemplateFile("高温", "温度は'温度'度");
  // A 10-second refresh: measurements at 0, 10, ..., 150 s.
  std::vector<int> sentAt;
  for (int t = 0; t <= 150; t += 10) {
    const std::size_t before = sender.calls().size();
    tick();
    if (sender.calls().size() > before) sentAt.push_back(t);
    advanceSeconds(10);
  }
  EXPECT_EQ(sentAt, (std::vector<int>{0, 70, 140}));
  EXPECT_EQ(notifier.lastSendMark(), "2024/03/05 7:10:29");  // 7:08:09 + 140 s
}

TEST_F(Check, ThePitchMarkStartsAtZeroAndAPitchOfZeroSendsAtEveryNewSecond) {
  app.options.mailPitch = "0";
  item("温度", "35");
  condition("高温,温度,30,以上,高温");
  writeTemplateFile("高温", "x");
  EXPECT_EQ(notifier.lastSendMark(), "0");
  tick();
  tick();  // the same second: 0 s / 60 is not more than 0
  advanceSeconds(1);
  tick();
  EXPECT_EQ(sender.calls().size(), 2u);
}

TEST_F(Check, ComparesTheValueWithTheReferenceStrictly) {
  struct Case {
    const char* comparison;
    const char* reference;
    const char* value;
    bool sends;
  } cases[] = {
      {"以上", "30", "30", false},   {"以上", "30", "30.1", true},  {"以上", "30", "29", false},
      {"以下", "30", "30", false},   {"以下", "30", "29.9", true},  {"同じ", "30", "30", true},
      {"同じ", "30", "30.0", true},  {"同じ", "30", "30.5", false}, {"以上", " 30 ", " 31 ", true},
      {"以上", "30", "Err3", false},                               // a failed board read is no number
      {"以上", "30", "31kg", false},                               // nor is a number followed by text
      {"以上", "30", "", false},     {"True", "30", "40", false},  // older keywords never hold
      {"False", "30", "20", false},  {"以上", "-1E+1", "-5", true},
  };
  for (const Case& c : cases) {
    app.items.reset();
    app.options.mailConditions.clear();
    app.options.mailConditionNames.clear();
    item("温度", c.value);
    condition(std::string("条件,温度,") + c.reference + "," + c.comparison + ",件名");
    writeTemplateFile("件名", "x");
    const std::size_t before = sender.calls().size();
    tick();
    EXPECT_EQ(sender.calls().size() > before, c.sends) << c.comparison << " " << c.reference << " " << c.value;
    advanceSeconds(3600);  // past the pitch for the next case
  }
  EXPECT_TRUE(ui.shown.empty());
}

TEST_F(Check, TheFirstHoldingConditionInListOrderSendsAndNoOther) {
  item("温度", "35");
  item("温度", "0");  // a later item of the same name is not looked at
  item("湿度", "80");
  condition("未知,気圧,1,以上,気圧");   // no such item: nothing happens
  condition("低温,温度,10,以下,低温");  // does not hold
  condition("高温,温度,30,以上,高温");
  condition("多湿,湿度,50,以上,多湿");
  for (const char* s : {"低温", "高温", "多湿"}) writeTemplateFile(s, s);
  tick();
  ASSERT_EQ(sender.calls().size(), 1u);
  EXPECT_EQ(sender.calls()[0].subject, "高温");
}

TEST_F(Check, SendsTheTemplateWithValuesToTheTabSeparatedRecipients) {
  app.options.mailTo = "a@example.com,b@example.com";
  item("温度", "31.5");
  condition("高温,温度,30,以上,温度注意,至急");  // the subject holds a comma
  writeTemplateFile("温度注意,至急", "温度が'温度'度です");
  tick();
  ASSERT_EQ(sender.calls().size(), 1u);
  EXPECT_EQ(sender.calls()[0], (MailArgs{"127.0.0.1\t2525", "a@example.com\tb@example.com", "vantor@example.com",
                                         "温度注意,至急", "温度が31.5度です", ""}));
  EXPECT_EQ(logMessages(),
            (std::vector<std::string>{"2024/03/05 7:08:09:メール送信(127.0.0.1\t2525,a@example.com\tb@example.com,"
                                      "vantor@example.com,温度注意,至急,温度が31.5度です)"}));
}

TEST_F(Check, AMissingTemplateSwitchesNotificationOff) {
  // A file whose name differs from the subject only in letter case.
  item("温度", "35");
  condition("高温,温度,30,以上,Alarm");
  writeTemplateFile("alarm", "x");
  tick();
  EXPECT_TRUE(sender.calls().empty());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text,
            "メール通知機能が有効に設定されていましたが、メッセージファイルが無いために送る事ができませんでした。\r\n"
            "なお、メール通知機能は無効になりました。");
  EXPECT_EQ(ui.shown[0].title, "メール通知機能エラー");
  EXPECT_EQ(ui.shown[0].icon, Icon::Information);
  EXPECT_EQ(app.options.mailNotify, 0);
}

TEST_F(Check, AMissingTemplateAfterASendStillEndsTheCheck) {
  item("温度", "35");
  condition("一,温度,30,以上,一");
  condition("二,温度,30,以上,二");
  writeTemplateFile("一", "x");
  tick();
  EXPECT_EQ(sender.calls().size(), 1u);
  EXPECT_EQ(app.options.mailNotify, 0);
  EXPECT_EQ(ui.shown.size(), 1u);
}

TEST_F(Check, ASubjectThatWouldLeaveTheProgramFolderIsRefused) {
  item("温度", "35");
  condition("高温,温度,30,以上,../outside");
  ASSERT_TRUE(writeBytesAtomic(folderOf(dir.path()) + "/outside.msg", "secret"));
  tick();
  std::remove((folderOf(dir.path()) + "/outside.msg").c_str());
  EXPECT_TRUE(sender.calls().empty());
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_NE(ui.shown[0].text.find("題名「../outside」はメッセージファイルの名前に使えない"), std::string::npos);
  EXPECT_EQ(app.options.mailNotify, 0);
}

TEST_F(Check, AReferenceThatIsNoNumberSkipsItsConditionWithOneNote) {
  item("温度", "35");
  condition("壊れ,温度,三十,以上,壊れ");
  condition("高温,温度,30,以上,高温");
  writeTemplateFile("壊れ", "x");
  writeTemplateFile("高温", "x");
  tick();
  advanceSeconds(120);
  tick();
  ASSERT_EQ(sender.calls().size(), 2u);
  EXPECT_EQ(sender.calls()[1].subject, "高温");
  auto log = logMessages();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.find("基準値「三十」") != std::string::npos; }),
            1);
  EXPECT_TRUE(contains(log,
                       "2024/03/05 7:08:09:メール送信条件「壊れ」の基準値「三十」が数値ではないため、"
                       "この条件を調べませんでした"));
}

TEST_F(Check, OnlyTheConditionsTheListShowsAreChecked) {
  item("温度", "35");
  app.options.mailConditions = {"高温,温度,30,以上,高温"};  // no list entry
  writeTemplateFile("高温", "x");
  tick();
  EXPECT_TRUE(sender.calls().empty());
}

// A send runs beside the measurements: the check returns while the server
// keeps silent, the mark is set when the send starts, no second send starts
// meanwhile, and the event log gets the entries when the send has ended.
TEST_F(Check, ASilentServerHoldsUpNeitherTheCheckNorTheNextOne) {
  item("温度", "35");
  condition("高温,温度,30,以上,高温");
  writeTemplateFile("高温", "x");
  sender.hold();
  notifier.check();
  sender.waitForCalls(1);
  EXPECT_TRUE(notifier.sending());
  EXPECT_EQ(notifier.lastSendMark(), "2024/03/05 7:08:09");
  advanceSeconds(120);
  notifier.check();  // past the pitch, but the first send is under way
  notifier.poll();
  EXPECT_TRUE(logMessages().empty());
  sender.release();
  notifier.finish();
  EXPECT_EQ(sender.calls().size(), 1u);
  EXPECT_EQ(notifier.lastSendMark(), "2024/03/05 7:08:09");
  EXPECT_EQ(logMessages(), (std::vector<std::string>{"2024/03/05 7:10:09:メール送信(127.0.0.1\t2525,a@example.com,"
                                                     "vantor@example.com,高温,x)"}));
  // The next measurement sends again.
  tick();
  EXPECT_EQ(sender.calls().size(), 2u);
}

class Send : public MailFixture {
 protected:
  // Send("件名", "本文"), its result once it has ended.
  std::string sendAndWait() {
    std::string result = "(none)";
    notifier.send("件名", "本文", [&](const std::string& r) { result = r; });
    notifier.finish();
    return result;
  }
  int stops = 0;
  void SetUp() override {
    notifier.setStopOperation([this] { ++stops; });
  }
};

TEST_F(Send, ReturnsTheLibrarysTextAndLogsIt) {
  sender.plan({{true, ""}, {true, "553 no such user"}});
  EXPECT_EQ(sendAndWait(), "");
  EXPECT_EQ(sendAndWait(), "553 no such user");
  EXPECT_TRUE(ui.shown.empty());  // an SMTP failure shows no message box
  const std::string sent = "2024/03/05 7:08:09:メール送信(127.0.0.1\t2525,a@example.com,vantor@example.com,件名,本文)";
  EXPECT_EQ(logMessages(), (std::vector<std::string>{
                               sent, sent, "2024/03/05 7:08:09:メール送信でエラーがありました:553 no such user"}));
}

TEST_F(Send, AMissingLibraryIsCopiedAndTriedOnce) {
  const std::string missing = "「POSTWICK.DLL」ファイルが見つかりませんのでE-Mailによる通知ができません。";
  struct Case {
    MailCallResult retry;
    bool measuring;
    std::string error;
  } cases[] = {
      {{false, ""},
       false,
       missing + "\r\n\\POSTWICK.DLLをシステムフォルダにコピーして再送信しましたが、出来ませんでした"},
      {{false, ""},
       true,
       missing + "\r\n\\POSTWICK.DLLをシステムフォルダにコピーして再送信しましたが、出来ませんでした"},
      {{true, ""}, false, missing + "POSTWICK.DLLをシステムフォルダにコピーする事によって再送信出来ました"},
      // The retry reached the library but the server refused: no claim of success.
      {{true, "553 no such user"}, true, missing + "\r\n553 no such user"},
  };
  int copies = 0, boxes = 0, expectedStops = 0;
  for (const Case& c : cases) {
    sender.plan({{false, ""}, c.retry});
    app.measuring = c.measuring;
    const std::size_t logged = logMessages().size();
    EXPECT_EQ(sendAndWait(), "Err:" + c.error);
    EXPECT_EQ(sender.copies(), ++copies);
    // A message box, after the stop operation, only when no measurement runs.
    if (!c.measuring) {
      ++boxes;
      ++expectedStops;
      EXPECT_EQ(ui.shown.back().text, c.error);
      EXPECT_EQ(ui.shown.back().title, "");
    }
    EXPECT_EQ(static_cast<int>(ui.shown.size()), boxes);
    EXPECT_EQ(stops, expectedStops);
    auto log = logMessages();
    ASSERT_GE(log.size(), logged + 2);
    EXPECT_EQ(log[logged], "2024/03/05 7:08:09:メール送信(127.0.0.1\t2525,a@example.com,vantor@example.com,件名,本文)");
    // The error text spreads over the log's lines as it is.
    std::string rest;
    for (std::size_t i = logged + 1; i < log.size(); ++i) rest += (i > logged + 1 ? "\r\n" : "") + log[i];
    EXPECT_EQ(rest, "2024/03/05 7:08:09:メール送信でエラーがありました:" + c.error);
  }
  EXPECT_EQ(sender.calls().size(), 8u);
}

TEST_F(Send, SendsOneAtATimeInOrder) {
  sender.hold();
  std::vector<std::string> results;
  for (const char* s : {"一", "二", "三"})
    notifier.send(s, "b", [&results, s](const std::string&) { results.push_back(s); });
  sender.waitForCalls(1);
  EXPECT_EQ(sender.calls().size(), 1u);
  sender.release();
  notifier.finish();
  EXPECT_EQ(results, (std::vector<std::string>{"一", "二", "三"}));
  EXPECT_FALSE(notifier.sending());
}

TEST_F(Send, WakesTheMainThreadWhenASendHasEnded) {
  std::atomic<int> wakes{0};
  notifier.setWake([&] { ++wakes; });
  sendAndWait();
  EXPECT_EQ(wakes.load(), 1);
}

// The end of the program gives a send under way a short while; one that does
// not end by then is left behind (it keeps its sender) and said in the event
// log, as is a send that had not started. A send that ends within the while
// is finished as always, without its message box or result.
TEST_F(Send, TheEndOfTheProgramWaitsOnlyAShortWhileForASend) {
  const std::string sent = "2024/03/05 7:08:09:メール送信(127.0.0.1\t2525,a@example.com,vantor@example.com,";
  const std::string error = "2024/03/05 7:08:09:メール送信でエラーがありました:";
  auto silent = std::make_shared<test::FakeSender>();
  silent->hold();
  {
    Notifier ending(notifierContext(), silent);
    std::string result = "(none)";
    ending.send("件名", "本文", [&](const std::string& r) { result = r; });
    ending.send("二通目", "b");
    silent->waitForCalls(1);
    std::atomic<bool> stop{true};
    ending.setGrace(std::chrono::milliseconds(50));
    ending.finish(&stop);
    EXPECT_FALSE(ending.sending());
    EXPECT_EQ(result, "(none)");
    EXPECT_EQ(logMessages(),
              (std::vector<std::string>{
                  sent + "件名,本文)", error + "終了のため、終わらない送信を打ち切りました。メールは送信されていません",
                  sent + "二通目,b)", error + "終了のため、送信しませんでした"}));
    ending.send("三通目", "c");  // none starts any more
  }
  silent->release();
  silent->waitForCalls(1);
  EXPECT_EQ(silent->calls().size(), 1u);

  // A send that ends within the while.
  std::filesystem::remove(dir.file("Vantor.log"));
  sender.hold();
  std::string result = "(none)";
  notifier.send("件名", "本文", [&](const std::string& r) { result = r; });
  sender.waitForCalls(1);
  std::thread answer([this] { sender.release(); });
  notifier.endSends(std::chrono::minutes(1));
  answer.join();
  EXPECT_EQ(result, "(none)");
  EXPECT_EQ(logMessages(), (std::vector<std::string>{sent + "件名,本文)"}));
}
