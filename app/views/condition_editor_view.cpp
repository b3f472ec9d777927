/*
 * Builds the mail-condition editor and keeps it in step with a ConditionEditor in both directions.
 * The user's edits go straight into the editor's public fields through signals, while list
 * selection and button clicks run editor commands through act(), which always calls refresh()
 * afterwards. refresh() copies the editor's state back into the widgets; the showing_ flag and
 * signal blockers stop those programmatic changes from being written back again. The alarm
 * settings of a condition are held by the Engine set with setAlarms: they are loaded when the
 * selection changes, stored after a successful add or apply, and cleared on a delete that leaves
 * nothing selected.
 */
#include "condition_editor_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "option_controls.h"
#include "vantor/engine/engine.h"
#include "vantor/notify/condition_editor.h"

namespace vantor {

namespace {

// Passes the length explicitly, because a string_view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void setText(QLineEdit* e, const std::string& text) {
  const QString t = qs(text);
  // Setting only a different text keeps the cursor where the user left it, since
  // QLineEdit::setText moves it to the end.
  if (e->text() != t) e->setText(t);
}

// Refills a list when its choices changed.
void setChoices(QComboBox* box, const QStringList& choices) {
  QStringList now;
  for (int i = 0; i < box->count(); ++i) now << box->itemText(i);
  // Leaves the box alone when the texts already match, so its current index is kept.
  if (now == choices) return;
  // Blocks the box's signals so that clear and addItems emit no index changes while the list is
  // refilled.
  const QSignalBlocker quiet(box);
  box->clear();
  box->addItems(choices);
}

QPushButton* button(const QString& text, const char* name) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  return b;
}

}  // namespace

ConditionEditorView::ConditionEditorView(ConditionEditor& editor, QWidget* parent) : QWidget(parent), editor_(editor) {
  // The list on the left, the fields of one condition beside it, the
  // buttons under both.
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);

  list_ = new QListWidget;
  list_->setObjectName("List2");
  list_->setAccessibleName("条件リスト");
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->addWidget(list_, 0, 0, 5, 1);

  name_ = new QLineEdit;
  name_->setObjectName("Text12");
  item_ = new QComboBox;
  item_->setObjectName("Combo3");
  // Focus arrivals on the item box are handled in eventFilter below.
  item_->installEventFilter(this);
  reference_ = new QLineEdit;
  reference_->setObjectName("Text15");
  comparison_ = new QComboBox;
  comparison_->setObjectName("Combo7");
  for (std::string_view c : kComparisonChoices) comparison_->addItem(qs(c));
  subject_ = new QLineEdit;
  subject_->setObjectName("Text20");
  content_ = new QPlainTextEdit;
  content_->setObjectName("Text21");
  // Tab moves the focus on instead of putting a tab character into the message text.
  content_->setTabChangesFocus(true);

  grid->addWidget(caption("条件名", name_), 0, 1);
  grid->addWidget(name_, 0, 2);
  grid->addWidget(caption("計測項目", item_), 1, 1);
  grid->addWidget(item_, 1, 2);

  auto* judge = new QHBoxLayout;
  judge->addWidget(reference_, 1);
  judge->addSpacing(8);
  judge->addWidget(caption("条件", comparison_));
  judge->addWidget(comparison_, 1);
  grid->addWidget(caption("基準値", reference_), 2, 1);
  grid->addLayout(judge, 2, 2);

  auto* open = button("...", "cmdOpenTemplate");
  open->setAccessibleName("メッセージテンプレートファイル ...");
  // Sized to the width of the "..." text plus 24 pixels.
  open->setFixedWidth(open->fontMetrics().horizontalAdvance("...") + 24);
  auto* subjectLine = new QHBoxLayout;
  subjectLine->addWidget(subject_, 1);
  subjectLine->addWidget(open);
  grid->addWidget(caption("題名", subject_), 3, 1);
  grid->addLayout(subjectLine, 3, 2);

  auto* contentCaption = caption("内容", content_);
  grid->addWidget(contentCaption, 4, 1, Qt::AlignTop);
  grid->addWidget(content_, 4, 2);

  // The condition's alarm: priority, deadband, delays in measurements and
  // the return-to-normal mail ("<題名>.rmsg").
  priority_ = new QComboBox;
  priority_->setObjectName("cboAlarmPriority");
  for (std::string_view p : alarm::kPriorityTexts) priority_->addItem(qs(p));
  deadband_ = new QDoubleSpinBox;
  deadband_->setObjectName("txtAlarmDeadband");
  // Deadband from 0 to 1e9, with three decimals.
  deadband_->setRange(0, 1e9);
  deadband_->setDecimals(3);
  onDelay_ = new QSpinBox;
  onDelay_->setObjectName("txtAlarmOnDelay");
  offDelay_ = new QSpinBox;
  offDelay_->setObjectName("txtAlarmOffDelay");
  for (QSpinBox* d : {onDelay_, offDelay_}) {
    d->setRange(0, alarm::kMaxDelay);
    d->setSuffix(" 回");
  }
  returnMail_ = new QCheckBox("復帰メール");
  returnMail_->setObjectName("chkAlarmReturnMail");
  returnMail_->setAccessibleName("復帰メール");
  returnMail_->setToolTip("警報が正常に戻ったとき「題名.rmsg」の内容でメールを送ります");
  auto* alarmLine = new QHBoxLayout;
  alarmLine->addWidget(priority_);
  alarmLine->addWidget(caption("不感帯", deadband_));
  alarmLine->addWidget(deadband_, 1);
  alarmLine->addWidget(caption("オン遅延", onDelay_));
  alarmLine->addWidget(onDelay_, 1);
  alarmLine->addWidget(caption("オフ遅延", offDelay_));
  alarmLine->addWidget(offDelay_, 1);
  alarmLine->addWidget(returnMail_);
  // The boxes inside the spin boxes answer to the same captions.
  for (auto [box, name] : {std::pair<QAbstractSpinBox*, const char*>{deadband_, "不感帯"},
                           {onDelay_, "オン遅延"},
                           {offDelay_, "オフ遅延"}})
    if (auto* edit = box->findChild<QLineEdit*>()) edit->setAccessibleName(name);
  grid->addWidget(caption("警報優先度", priority_), 5, 1);
  grid->addLayout(alarmLine, 5, 2);

  auto* add = button("新規追加", "cmdAddCondition");
  delete_ = button("削除", "cmdDeleteCondition");
  apply_ = button("適用", "cmdApplyCondition");
  auto* display = button("テスト表示", "cmdTestDisplay");
  auto* send = button("メール送信テスト", "cmdTestSendCondition");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {add, delete_, apply_}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(display);
  buttons->addWidget(send);
  grid->addLayout(buttons, 6, 0, 1, 3);

  // Keyboard order: the "..." after the subject it fills.
  setTabOrder(subject_, open);
  setTabOrder(open, content_);

  grid->setColumnStretch(0, 2);
  grid->setColumnStretch(2, 5);
  grid->setRowStretch(4, 1);

  // The user's typing and choices go into the editor's fields.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { editor_.name = t.toStdString(); });
  connect(reference_, &QLineEdit::textEdited, this, [this](const QString& t) { editor_.reference = t.toStdString(); });
  connect(subject_, &QLineEdit::textEdited, this, [this](const QString& t) { editor_.subject = t.toStdString(); });
  // QPlainTextEdit offers only textChanged, which setPlainText in refresh also emits, hence the
  // showing_ check.
  connect(content_, &QPlainTextEdit::textChanged, this, [this] {
    if (!showing_) editor_.content = content_->toPlainText().toStdString();
  });
  // activated fires only on the user's choice, so setCurrentIndex in refresh does not reach the
  // editor.
  connect(item_, &QComboBox::activated, this, [this](int i) { editor_.item = item_->itemText(i).toStdString(); });
  connect(comparison_, &QComboBox::activated, this,
          [this](int i) { editor_.comparison = comparison_->itemText(i).toStdString(); });
  // refresh already blocks the list's signals; showing_ also ignores row changes made while the
  // view is being filled.
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!showing_) act([this, row] { editor_.select(row); });
  });

  connect(add, &QPushButton::clicked, this, [this] {
    act([this] {
      // The alarm fields are stored only when add reports success, under the editor's current
      // name.
      if (editor_.add()) storeAlarmFields();
    });
  });
  connect(delete_, &QPushButton::clicked, this, [this] {
    act([this] {
      // The name is copied before remove, so that any settings cleared belong to the condition
      // named before the removal.
      const std::string name = editor_.name;
      editor_.remove();
      // Empty settings are stored only when an engine is set and no condition is selected after
      // the removal.
      if (alarms_ && editor_.selected() < 0) alarms_->setAlarmSettings(name, {});
    });
  });
  connect(apply_, &QPushButton::clicked, this, [this] {
    act([this] {
      if (editor_.apply()) storeAlarmFields();
    });
  });
  connect(display, &QPushButton::clicked, this, [this] { act([this] { editor_.testDisplay(); }); });
  connect(open, &QPushButton::clicked, this, [this] { act([this] { editor_.openTemplate(); }); });
  connect(send, &QPushButton::clicked, this, [this] { act([this] { editor_.testSendCondition(); }); });

  // Fills the widgets from the editor's initial state.
  refresh();
}

template <typename F>
void ConditionEditorView::act(F&& command) {
  // Whatever the command changed in the editor, including the selection, is shown by the refresh
  // that always follows.
  command();
  refresh();
}

void ConditionEditorView::refresh() {
  // showing_ stays true for the whole refresh and is reset at the end, so the handlers ignore the
  // changes made here.
  showing_ = true;
  {
    // Blocked so that clear, addItems and setCurrentRow do not call editor_.select.
    const QSignalBlocker quiet(list_);
    QStringList names, shown;
    for (const std::string& n : editor_.names()) names << QString::fromStdString(n);
    for (int i = 0; i < list_->count(); ++i) shown << list_->item(i)->text();
    // The list is rebuilt only when the names differ, so an unchanged list keeps its items.
    if (names != shown) {
      list_->clear();
      list_->addItems(names);
    }
    // A selection of -1 leaves the list with no current row.
    list_->setCurrentRow(editor_.selected());
  }

  setText(name_, editor_.name);
  setText(reference_, editor_.reference);
  setText(subject_, editor_.subject);

  QStringList items;
  for (const std::string& i : editor_.itemChoices) items << QString::fromStdString(i);
  setChoices(item_, items);
  {
    const QSignalBlocker quiet(item_);
    // Both an empty item and a text not among the choices give index -1, an empty box.
    item_->setCurrentIndex(editor_.item.empty() ? -1 : item_->findText(QString::fromStdString(editor_.item)));
  }
  {
    // A comparison that is none of the choices (an older or hand-made
    // file) is shown as it is, as the box's text with no choice made.
    const QSignalBlocker quiet(comparison_);
    const QString c = QString::fromStdString(editor_.comparison);
    const int i = comparison_->findText(c);
    comparison_->setCurrentIndex(i);
    // The placeholder is cleared when the text is found, so an earlier unknown comparison does not
    // linger.
    comparison_->setPlaceholderText(i < 0 ? c : QString());
  }

  // The box holds lines; the template's line ends are CR LF.
  QString content = QString::fromStdString(editor_.content);
  // The text is converted before the comparison below, so a template that differs only in CR LF
  // does not reset the box.
  content.replace("\r\n", "\n");
  if (content_->toPlainText() != content) content_->setPlainText(content);

  showAlarmFields();
  // Delete and apply need a selected condition.
  const bool selected = editor_.selected() >= 0;
  delete_->setEnabled(selected);
  apply_->setEnabled(selected);
  showing_ = false;
}

// The alarm settings of the condition named in the name box when it was
// selected; the defaults for a new one. While the selection stays, the
// fields keep what is being typed.
void ConditionEditorView::showAlarmFields() {
  // Returns while the selection is unchanged, so the refresh after every command does not
  // overwrite alarm values being typed. The start value -2 never equals a selection (-1 or 0 and
  // above), so the first call always shows them.
  if (editor_.selected() == shownAlarmFor_) return;
  shownAlarmFor_ = editor_.selected();
  const alarm::Settings s =
      alarms_ && editor_.selected() >= 0 ? alarms_->alarmSettingsOf(editor_.name) : alarm::Settings{};
  priority_->setCurrentIndex(static_cast<int>(s.priority));
  deadband_->setValue(s.deadband);
  onDelay_->setValue(s.onDelay);
  offDelay_->setValue(s.offDelay);
  returnMail_->setChecked(s.returnMail);
}

void ConditionEditorView::storeAlarmFields() {
  // With no engine nothing is stored.
  if (!alarms_) return;
  alarm::Settings s;
  // The index is kept within 0 to 2: a box with no choice (-1) is stored as priority 0.
  s.priority = static_cast<alarm::Priority>(std::clamp(priority_->currentIndex(), 0, 2));
  s.deadband = deadband_->value();
  s.onDelay = onDelay_->value();
  s.offDelay = offDelay_->value();
  s.returnMail = returnMail_->isChecked();
  alarms_->setAlarmSettings(editor_.name, s);
  // Forgets which selection was shown, so the refresh that act runs next reloads the fields from
  // the engine.
  shownAlarmFor_ = -2;
}

bool ConditionEditorView::eventFilter(QObject* watched, QEvent* e) {
  if (watched == item_ && e->type() == QEvent::FocusIn) {
    // The list's pop-up and a message box give the focus back when they
    // close: that is not the user coming to the box.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    // Only a focus arrival that is neither of those two reasons asks the editor and refreshes the
    // choices.
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
      const bool known = editor_.itemBoxFocused();
      refresh();
      // When itemBoxFocused returns false, the focus is put on the box again with
      // OtherFocusReason, which this filter counts as a new arrival.
      if (!known) item_->setFocus(Qt::OtherFocusReason);
    }
  }
  // The event is always passed on, never consumed.
  return QWidget::eventFilter(watched, e);
}

}  // namespace vantor
