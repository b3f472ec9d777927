// The condition editor's commands, without a window.
#include <gtest/gtest.h>

#include "mail_fixture.h"
#include "vantor/notify/condition_editor.h"

using namespace vantor;

// Test fixture that adds two measured items to the mail fixture, 温度 with value 31.5 and 湿度 with
// value 40, in that order, so the editor's item choices list them as 温度 then 湿度.
class Editor : public test::MailFixture {
 protected:
  Editor() {
    item("温度", "31.5");
    item("湿度", "40");
  }
  // Every field is set, with the item, comparison and reference held fixed, so an added
  // condition's line is always "name,温度,30,以上,subject", as the later expectations spell out.
  void fill(const std::string& name, const std::string& subject, const std::string& content = "本文") {
    editor.name = name;
    editor.item = "温度";
    editor.comparison = "以上";
    editor.reference = "30";
    editor.subject = subject;
    editor.content = content;
  }
  // The editor writes two parallel lists: the names shown in the list and the condition lines. The
  // tests check that the two keep the same length and order.
  const std::vector<std::string>& names() { return app.options.mailConditionNames; }
  const std::vector<std::string>& lines() { return app.options.mailConditions; }

  // The editor holds references into the app's lists, items, program folder and UI, plus the
  // fixture's notifier. The items added later in the constructor body still appear in its choices
  // once a condition is selected.
  ConditionEditor editor{
      {app.options.mailConditions, app.options.mailConditionNames, app.items, app.programFolder(), app.ui()}, notifier};
};

TEST_F(Editor, SelectLoadsTheConditionAndItsTemplate) {
  condition("旧,温度,25,True,旧件名");
  condition("低,湿度,20,False,低件名");
  // The item 消えた項目 is not among the fixture's items, so selecting this condition leaves the item
  // box empty.
  condition("変,消えた項目,5,以上,変件名");
  writeTemplateFile("旧件名", "内容 '温度'\r\n");
  editor.select(0);
  EXPECT_EQ(editor.selected(), 0);
  EXPECT_EQ(editor.name, "旧");
  EXPECT_EQ(editor.itemChoices, (std::vector<std::string>{"温度", "湿度"}));
  EXPECT_EQ(editor.item, "温度");
  EXPECT_EQ(editor.reference, "25");
  EXPECT_EQ(editor.comparison, "以上");  // "True" from an older file
  EXPECT_EQ(editor.subject, "旧件名");
  EXPECT_EQ(editor.content, "内容 '温度'\r\n");
  editor.select(1);
  EXPECT_EQ(editor.comparison, "以下");  // "False"
  EXPECT_EQ(editor.content, "");         // no template
  editor.select(2);
  EXPECT_EQ(editor.item, "");  // not an item: the box takes no text
  EXPECT_TRUE(ui.shown.empty());
  // Index 3 is one past the three conditions, and selecting it leaves no selection.
  editor.select(3);
  EXPECT_EQ(editor.selected(), -1);
}

TEST_F(Editor, TheItemBoxWarnsWhenItsItemIsGone) {
  condition("高,温度,30,以上,高");
  editor.select(0);
  EXPECT_TRUE(editor.itemBoxFocused());
  EXPECT_EQ(editor.item, "温度");
  // Renaming the item behind the selected condition through the item table makes the editor
  // refresh its choices and clear its item. The editor shows exactly one warning, and the focus
  // check reports false until the box is empty.
  app.items.setField(0, kFieldName, "気温");
  EXPECT_FALSE(editor.itemBoxFocused());
  EXPECT_EQ(editor.itemChoices, (std::vector<std::string>{"気温", "湿度"}));
  EXPECT_EQ(editor.item, "");
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "条件に設定されている計測項目がありません。再度選択しなおしてください。");
  EXPECT_EQ(ui.shown[0].icon, Icon::Warning);
  EXPECT_TRUE(editor.itemBoxFocused());  // empty: nothing to warn about
}

TEST_F(Editor, AddWritesTheTemplateAndRefusesATakenOrEmptyName) {
  fill("高温", "高温注意", "一行目\n二行目");
  ASSERT_TRUE(editor.add());
  EXPECT_EQ(names(), (std::vector<std::string>{"高温"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"高温,温度,30,以上,高温注意"}));
  EXPECT_EQ(test::slurp(dir.file("高温注意.msg")), toCp932("一行目\r\n二行目\r\n"));
  EXPECT_EQ(editor.selected(), 0);
  EXPECT_EQ(editor.content, "一行目\r\n二行目\r\n");  // selected again, from the file

  // An empty name is refused with the same message as a name already taken.
  for (const char* taken : {"高温", ""}) {
    fill(taken, "別件");
    EXPECT_FALSE(editor.add());
    EXPECT_EQ(ui.shown.back().text, "すでに同じ名前の条件が設定されています");
  }
  EXPECT_EQ(names().size(), 1u);
  EXPECT_EQ(lines().size(), 1u);
  // A refused add writes no template file.
  EXPECT_FALSE(fileExists(dir.file("別件.msg")));
}

TEST_F(Editor, AddAndApplyRefuseASubjectThatIsNoFileNameHere) {
  // The three bad subjects are a climb to the parent folder, a leading dot and a slash. The
  // message quotes the subject as given.
  for (const char* bad : {"../外", ".隠し", "a/b"}) {
    fill("条件", bad);
    EXPECT_FALSE(editor.add());
    EXPECT_NE(ui.shown.back().text.find(std::string("題名「") + bad + "」はメッセージファイルの名前に使えません"),
              std::string::npos);
  }
  EXPECT_TRUE(names().empty());
  EXPECT_FALSE(fileExists(folderOf(dir.path()) + "/外.msg"));

  fill("条件", "良い");
  ASSERT_TRUE(editor.add());
  // Apply with a bad subject fails and leaves the stored condition line as it was.
  editor.subject = "../外";
  EXPECT_FALSE(editor.apply());
  EXPECT_EQ(lines(), (std::vector<std::string>{"条件,温度,30,以上,良い"}));
}

TEST_F(Editor, DeleteKeepsListAndConditionsInStep) {
  fill("一", "件一");
  ASSERT_TRUE(editor.add());
  editor.remove();
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(editor.selected(), -1);
  EXPECT_EQ(editor.name + editor.reference + editor.subject + editor.content + editor.item + editor.comparison, "");
  // Remove drops the condition and its list entry, but not the .msg file.
  EXPECT_TRUE(fileExists(dir.file("件一.msg")));  // the template stays
  fill("二", "件二");
  ASSERT_TRUE(editor.add());
  EXPECT_EQ(names(), (std::vector<std::string>{"二"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"二,温度,30,以上,件二"}));
  editor.remove();
  editor.remove();  // nothing selected: nothing happens
  EXPECT_TRUE(lines().empty());
}

TEST_F(Editor, ApplyRewritesTheConditionAndKeepsTheListText) {
  fill("一", "件一");
  ASSERT_TRUE(editor.add());
  fill("二", "件二");
  ASSERT_TRUE(editor.add());
  editor.select(0);
  // Renaming changes the first field of the condition line, while the list entry keeps the old
  // text "一", as the next expectations show.
  editor.name = "改名";
  editor.reference = "40";
  editor.content = "新しい本文";
  ASSERT_TRUE(editor.apply());
  EXPECT_EQ(names(), (std::vector<std::string>{"一", "二"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"改名,温度,40,以上,件一", "二,温度,30,以上,件二"}));
  EXPECT_EQ(test::slurp(dir.file("件一.msg")), toCp932("新しい本文\r\n"));
  // Deleting the renamed entry removes its own condition, not another one.
  editor.select(0);
  editor.remove();
  EXPECT_EQ(names(), (std::vector<std::string>{"二"}));
  EXPECT_EQ(lines(), (std::vector<std::string>{"二,温度,30,以上,件二"}));
  EXPECT_FALSE(editor.apply());  // no selection
}

TEST_F(Editor, TestDisplayShowsTheSubjectAndTheSubstitutedContent) {
  editor.subject = "件名";
  // The token '温度' becomes 31.5, the fixture item's value, so the content reads 温度は31.5度.
  editor.content = "温度は'温度'度";
  editor.testDisplay();
  ASSERT_EQ(ui.shown.size(), 1u);
  EXPECT_EQ(ui.shown[0].text, "題名：件名\r\n内容：温度は31.5度");
  EXPECT_EQ(ui.shown[0].title, "");
}

TEST_F(Editor, OpenTemplateTakesTheFileNameAsSubject) {
  test::TempDir other;
  ASSERT_TRUE(writeBytesAtomic(other.file("警報.msg"), toCp932("中身\r\n")));
  editor.subject = "前の題名";
  ui.files.push_back(other.file("警報.msg"));
  editor.openTemplate();
  // The recorded dialog is the kind, the filter text, the filter pattern and the start folder,
  // joined by '|'. The start folder is the program folder, even though the file chosen lies
  // elsewhere.
  EXPECT_EQ(ui.dialogs.back(), "open|*.msg(メッセージテンプレートファイル)|*.msg|" + dir.path());
  EXPECT_EQ(editor.subject, "警報");
  EXPECT_EQ(editor.content, "中身\r\n");
  // A cancelled dialog leaves the subject and content untouched.
  ui.files.push_back(std::nullopt);  // cancelled
  editor.openTemplate();
  EXPECT_EQ(editor.subject, "警報");
}

TEST_F(Editor, SettingsTestSendSaysWhetherTheMailWentOut) {
  // The first answer is a success. The second carries server text, which the failure message
  // appends after a blank line.
  sender.plan({{true, ""}, {true, "553 no such user"}});
  editor.testSendSettings();
  // The editor reports busy from the send until the notifier finishes the queued work.
  EXPECT_TRUE(ui.busy);
  notifier.finish();
  EXPECT_FALSE(ui.busy);
  editor.testSendSettings();
  notifier.finish();
  ASSERT_EQ(sender.calls().size(), 2u);
  EXPECT_EQ(sender.calls()[0].subject, "Vantor");
  EXPECT_EQ(sender.calls()[0].body, "このメールはVantorのメール送信テスト機能によって送信されました");
  ASSERT_EQ(ui.shown.size(), 2u);
  EXPECT_EQ(ui.shown[0].text, "E-mailは送られました");
  EXPECT_EQ(ui.shown[0].title, "E-Mail通知");
  EXPECT_EQ(ui.shown[0].icon, Icon::Information);
  EXPECT_EQ(ui.shown[1].text, "問題が発生したため、E-Mailは送る事ができませんでした\r\n\r\n553 no such user");
  EXPECT_EQ(ui.shown[1].icon, Icon::Error);
  // Both sends are in the event log.
  EXPECT_EQ(logMessages().size(), 3u);
}

TEST_F(Editor, ConditionTestSendSendsWhateverTheValue) {
  // The subject "低温,注意" keeps its comma because the subject takes everything after the fourth
  // comma. The condition 0 以下 does not hold at 31.5, and the test send goes out anyway.
  condition("低,温度,0,以下,低温,注意");  // does not hold: sent all the same
  // An empty reference is refused with the same message as no selection, and nothing is sent.
  condition("空,温度,,以上,空");
  writeTemplateFile("低温,注意", "温度は'温度'度");
  editor.testSendCondition();  // nothing selected
  editor.select(1);
  editor.testSendCondition();  // no reference
  for (const test::Shown& s : ui.shown) {
    EXPECT_EQ(s.text, "送信する条件リストが設定されていないためにE-Mailを送ることができませんでした");
    EXPECT_EQ(s.title, "E-Mail送信エラー");
  }
  ASSERT_EQ(ui.shown.size(), 2u);

  sender.plan({{true, ""}, {true, "553 no such user"}});
  editor.select(0);
  editor.testSendCondition();
  notifier.finish();
  ASSERT_EQ(sender.calls().size(), 1u);
  EXPECT_EQ(sender.calls()[0].subject, "低温,注意");
  EXPECT_EQ(sender.calls()[0].body, "温度は31.5度");
  EXPECT_EQ(ui.shown.back().text, "E-mailは送られました\r\n\r\n送信内容\r\n温度は31.5度");
  EXPECT_EQ(ui.shown.back().title, "E-Mail通知");
  editor.testSendCondition();
  notifier.finish();
  // The failed condition send shows no server text, unlike the settings test send.
  EXPECT_EQ(ui.shown.back().text, "問題が発生したため、E-Mailは送る事ができませんでした");
  EXPECT_EQ(ui.shown.back().icon, Icon::Error);

  // Once the template is gone, the send is refused before reaching the sender, so the call count
  // stays at 2.
  std::remove(dir.file("低温,注意.msg").c_str());
  editor.testSendCondition();
  EXPECT_NE(ui.shown.back().text.find("メッセージファイルが無い"), std::string::npos);
  EXPECT_EQ(sender.calls().size(), 2u);
}

TEST_F(Editor, ALoadThatReplacedTheConditionsLeavesNoSelection) {
  condition("一,温度,30,以上,一");
  editor.select(0);
  // Replacing both lists outright, as a load would, clears the selection. The following remove
  // therefore deletes nothing.
  app.options.mailConditions = {"別,温度,30,以上,別"};
  app.options.mailConditionNames = {"別"};
  EXPECT_EQ(editor.selected(), -1);
  editor.remove();
  EXPECT_EQ(app.options.mailConditions.size(), 1u);
}
