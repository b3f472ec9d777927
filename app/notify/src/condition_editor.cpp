/*
 * The editor's fields (name, item, reference, comparison, subject, content) mirror one entry of
 * two parallel lists in the context: the condition names and the condition lines. select() loads
 * an entry into the fields; add() and apply() write the subject's template file first and then
 * store the fields as one comma line; remove() erases both lists at the selected index. The
 * selection is kept together with a copy of the names list, so that a selection is dropped once
 * that list has changed. The test sends hand a mail to the Notifier and clear the busy state in
 * the callback that Notifier::poll() runs on the main thread.
 */
#include "vantor/notify/condition_editor.h"

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"  // the program title of the test mail
#include "vantor/notify/mail.h"
#include "vantor/notify/notifier.h"

namespace vantor {

namespace {

constexpr const char* kMailTitle = "E-Mail通知";
constexpr const char* kSendErrorTitle = "E-Mail送信エラー";
constexpr const char* kSent = "E-mailは送られました";
constexpr const char* kNotSent = "問題が発生したため、E-Mailは送る事ができませんでした";
constexpr const char* kNoCondition = "送信する条件リストが設定されていないためにE-Mailを送ることができませんでした";

std::string badSubjectText(const std::string& subject, const std::string& problem) {
  return "題名「" + subject + "」はメッセージファイルの名前に使えません（" + problem + "）。";
}

}  // namespace

ConditionEditor::ConditionEditor(const Context& context, Notifier& notifier) : c_(context), notifier_(notifier) {}

const std::vector<std::string>& ConditionEditor::names() const { return c_.names; }

// Valid only while the index lies inside both lists and the names list still equals the copy taken
// by select(); once the names differ from that copy this returns -1, so remove() and apply() never
// act on an entry that has moved.
int ConditionEditor::selected() const {
  const auto& n = names();
  if (selected_ < 0 || static_cast<std::size_t>(selected_) >= n.size() ||
      static_cast<std::size_t>(selected_) >= c_.conditions.size() || n != selectedIn_)
    return -1;
  return selected_;
}

void ConditionEditor::refillItems() {
  itemChoices.clear();
  for (const ItemRecord& i : c_.items) itemChoices.push_back(i.name());
}

// An index outside either list clears the selection and leaves the fields as they were.
void ConditionEditor::select(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= names().size() ||
      static_cast<std::size_t>(index) >= c_.conditions.size()) {
    selected_ = -1;
    return;
  }
  selected_ = index;
  selectedIn_ = names();
  const MailCondition c = MailCondition::parse(c_.conditions[static_cast<std::size_t>(index)]);
  name = names()[static_cast<std::size_t>(index)];
  refillItems();
  // The box takes only a name of its list.
  item = c_.items.find(c.item) >= 0 ? c.item : "";
  reference = c.reference;
  // Older files hold True / False for above / below.
  if (c.comparison == "True") comparison = kComparisonChoices[0];
  else if (c.comparison == "False") comparison = kComparisonChoices[2];
  else comparison = c.comparison;
  subject = c.subject;
  // A subject that cannot name a file, or a template that is missing or unreadable, leaves the
  // content empty.
  content = readTemplate(c_.programFolder, c.subject).value_or("");
}

// A remembered item that is no longer in the item table is cleared and the user is warned (false);
// otherwise the item is kept after the choices are refilled.
bool ConditionEditor::itemBoxFocused() {
  const std::string remembered = item;
  refillItems();
  if (!remembered.empty() && c_.items.find(remembered) < 0) {
    item.clear();
    c_.ui.message("条件に設定されている計測項目がありません。再度選択しなおしてください。", "", Icon::Warning,
                  Buttons::Ok);
    return false;
  }
  item = remembered;
  return true;
}

// parse() splits the first four fields at commas and gives the rest to the subject, so only the
// subject keeps any commas of its own.
std::string ConditionEditor::fieldsLine() const {
  return MailCondition{name, item, reference, comparison, subject}.line();
}

// The subject is checked before any path is built; each failure shows a box and returns false, so
// the callers leave both lists unchanged.
bool ConditionEditor::writeTemplateOrSay() {
  if (std::string problem = templateNameProblem(subject); !problem.empty()) {
    c_.ui.message(badSubjectText(subject, problem), "", Icon::Warning, Buttons::Ok);
    return false;
  }
  std::string error;
  if (!writeTemplate(c_.programFolder, subject, content, error)) {
    c_.ui.message(
        "メッセージファイルを書き込めませんでした。\r\n" + templatePath(c_.programFolder, subject) + "\r\n" + error, "",
        Icon::Error, Buttons::Ok);
    return false;
  }
  return true;
}

bool ConditionEditor::add() {
  // An empty name counts as taken, as by the empty entry after the last one.
  bool taken = name.empty();
  for (const auto& n : c_.names) taken = taken || n == name;
  if (taken) {
    c_.ui.message("すでに同じ名前の条件が設定されています", "", Icon::None, Buttons::Ok);
    return false;
  }
  if (!writeTemplateOrSay()) return false;
  // The two lists stay in step even if a load left them uneven.
  c_.conditions.resize(c_.names.size());
  c_.names.push_back(name);
  c_.conditions.push_back(fieldsLine());
  // Selecting the new last entry also renews the copy of the names that selected() compares
  // against.
  select(static_cast<int>(c_.names.size()) - 1);
  return true;
}

void ConditionEditor::remove() {
  const int at = selected();
  if (at < 0) return;
  // The selected entry's own condition: after "適用" renamed it, the name
  // in the list no longer matches the condition's name field.
  c_.conditions.erase(c_.conditions.begin() + at);
  c_.names.erase(c_.names.begin() + at);
  selected_ = -1;
  name.clear();
  reference.clear();
  subject.clear();
  content.clear();
  item.clear();
  comparison.clear();
}

// Only the condition line is replaced; the names list keeps the old name. The template is written
// first, so a failed write changes nothing.
bool ConditionEditor::apply() {
  const int at = selected();
  if (at < 0) return false;
  if (!writeTemplateOrSay()) return false;
  c_.conditions[static_cast<std::size_t>(at)] = fieldsLine();
  return true;
}

// Shows the subject and the content with the quoted item names replaced by their current values;
// nothing is sent.
void ConditionEditor::testDisplay() {
  c_.ui.message("題名：" + subject + "\r\n内容：" + substitute(content, c_.items), "", Icon::None, Buttons::Ok);
}

// The file name, without its folder and a ".msg" ending, becomes the subject: "/data/alarm.msg"
// gives "alarm". The bytes are read as code page 932.
void ConditionEditor::openTemplate() {
  std::optional<std::string> path = c_.ui.openFile(kTemplateFilter, c_.programFolder);
  if (!path) return;
  std::optional<std::string> bytes = readBytes(*path);
  if (!bytes) {
    c_.ui.message("メッセージファイルを読み込めませんでした。\r\n" + *path, "", Icon::Error, Buttons::Ok);
    return;
  }
  std::string file = path->substr(path->rfind('/') + 1);
  if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".msg") == 0) file.resize(file.size() - 4);
  subject = file;
  content = fromCp932(*bytes);
}

// The busy state set here is cleared only in the callback, which gets "" on success or the send's
// error text.
void ConditionEditor::testSendSettings() {
  Ui& ui = c_.ui;
  ui.setBusy(true);
  notifier_.send(App::kTitle,
                 std::string("このメールは") + App::kTitle + "のメール送信テスト機能によって送信されました",
                 [&ui](const std::string& result) {
                   ui.setBusy(false);
                   if (result.empty()) ui.message(kSent, kMailTitle, Icon::Information, Buttons::Ok);
                   else ui.message(std::string(kNotSent) + "\r\n\r\n" + result, kMailTitle, Icon::Error, Buttons::Ok);
                 });
}

// A condition with an empty reference counts as not set. The body is captured by value because the
// callback runs later, on the main thread, after the send has ended.
void ConditionEditor::testSendCondition() {
  const int at = selected();
  const MailCondition c = at < 0 ? MailCondition{} : MailCondition::parse(c_.conditions[static_cast<std::size_t>(at)]);
  if (at < 0 || c.reference.empty()) {
    c_.ui.message(kNoCondition, kSendErrorTitle, Icon::Information, Buttons::Ok);
    return;
  }
  if (std::string problem = templateNameProblem(c.subject); !problem.empty()) {
    c_.ui.message(badSubjectText(c.subject, problem), kSendErrorTitle, Icon::Information, Buttons::Ok);
    return;
  }
  std::optional<std::string> text = readTemplate(c_.programFolder, c.subject);
  if (!text) {
    c_.ui.message("メッセージファイルが無いため、E-Mailを送ることができませんでした。\r\n" +
                      templatePath(c_.programFolder, c.subject),
                  kSendErrorTitle, Icon::Information, Buttons::Ok);
    return;
  }
  const std::string body = substitute(*text, c_.items);
  Ui& ui = c_.ui;
  ui.setBusy(true);
  notifier_.send(c.subject, body, [&ui, body](const std::string& result) {
    ui.setBusy(false);
    if (result.empty())
      ui.message(std::string(kSent) + "\r\n\r\n送信内容\r\n" + body, kMailTitle, Icon::Information, Buttons::Ok);
    else ui.message(kNotSent, kMailTitle, Icon::Error, Buttons::Ok);
  });
}

}  // namespace vantor
