#pragma once
// The condition editor of the options window's e-mail tabs, without the
// window: the fields it shows, and one command per button. The condition
// list is the live state (Options::mailConditions, shown by the names in
// Options::mailConditionNames); every command keeps both in step.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class ItemTable;
class Notifier;
class Ui;

inline constexpr std::array<std::string_view, 3> kComparisonChoices = {"以上", "同じ", "以下"};

class ConditionEditor {
 public:
  // What the editor reads and changes; everything outlives it.
  struct Context {
    // The condition list: Options::mailConditions and the names that
    // List2 shows, Options::mailConditionNames.
    std::vector<std::string>& conditions;
    std::vector<std::string>& names;
    const ItemTable& items;            // the item box's choices and the test display's values
    const std::string& programFolder;  // where the message templates are
    Ui& ui;
  };

  ConditionEditor(const Context& context, Notifier& notifier);

  // The fields, by the control that shows them.
  std::string name;                      // Text12 "条件名"
  std::string item;                      // Combo3 "計測項目" (a choice, or "" for none)
  std::vector<std::string> itemChoices;  // Combo3's list
  std::string comparison;                // Combo7 "条件"
  std::string reference = "3";           // Text15 "基準値"
  std::string subject;                   // Text20 "題名"
  std::string content;                   // Text21 "内容"

  // The selected entry of the condition list List2; -1 for none. A load
  // that replaced the conditions leaves no entry selected.
  int selected() const;
  const std::vector<std::string>& names() const;

  // A click on entry `index`: its condition goes into the fields, the item
  // box is refilled, the content box shows the template (empty when the
  // template is missing). An index outside the list selects nothing.
  void select(int index);
  // The item box gains the focus: refilled with the item names. False when
  // its text names no item any more: after the warning the box is empty and
  // the focus goes back to it.
  bool itemBoxFocused();
  // "新規追加": refused with a message when the name is empty or already in
  // the list, or the subject cannot name a template, or the template cannot
  // be written; else the template is written, the condition appended and
  // selected.
  bool add();
  // "削除": removes the selected condition and its list entry; the fields
  // are cleared. The template stays on disk.
  void remove();
  // "適用": the selected condition becomes the fields' condition and the
  // template is written. The list entry keeps its text.
  bool apply();
  // "テスト表示": the subject and the content with the values put in.
  void testDisplay();
  // "...": a template chosen in a file dialog fills the subject and content.
  void openTemplate();
  // "メール送信テスト" beside the mail settings. The result's message box
  // comes when the send has ended (Notifier::poll()).
  void testSendSettings();
  // "メール送信テスト" beside the conditions: the selected condition's
  // mail, whatever the current value.
  void testSendCondition();

 private:
  void refillItems();
  bool writeTemplateOrSay();
  std::string fieldsLine() const;

  Context c_;
  Notifier& notifier_;
  int selected_ = -1;
  // The list the selection belongs to: a load replaces it.
  std::vector<std::string> selectedIn_;
};

}  // namespace vantor
