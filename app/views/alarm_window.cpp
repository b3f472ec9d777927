/*
 * Non-modal alarm dialog with two tabs: current alarms and the alarm history journal. refresh()
 * syncs the engine and rebuilds rows_, the map from each table row to an index in the engine's
 * alarm list, covering only alarms that are not Normal. The acknowledge button and the blink
 * painting both read that map. A 500 ms timer flips blinkOn_ and repaints the rows, so
 * unacknowledged alarms flash. The history tab queries the journal for the chosen time range and
 * condition, and keeps the rows in shownHistory_, which the CSV export writes out. Closing the
 * dialog emits closed().
 */
#include "alarm_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "dialog_keys.h"
#include "vantor/base/textfile.h"
#include "vantor/engine/engine.h"

namespace vantor {

namespace {

// Passes the length explicitly because a string_view need not be null-terminated.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The buddy lets the caption's &-mnemonic move focus to the widget. The widget's accessible name
// is the caption without the '&'.
QLabel* caption(const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text);
  l->setBuddy(buddy);
  buddy->setAccessibleName(QString(text).remove('&'));
  return l;
}

// Builds a read-only table that selects whole rows and has no row header.
QTableWidget* table(const char* name, const QString& accessible, const QStringList& header) {
  auto* t = new QTableWidget;
  t->setObjectName(name);
  t->setAccessibleName(accessible);
  t->setColumnCount(static_cast<int>(header.size()));
  t->setHorizontalHeaderLabels(header);
  t->verticalHeader()->hide();
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  t->horizontalHeader()->setStretchLastSection(true);
  return t;
}

// Creates the item only when the cell has none, and sets text only when it differs. Existing
// items, with the colours paintRows gave them, are reused.
void setCell(QTableWidget* t, int row, int col, const QString& text) {
  auto* item = t->item(row, col);
  if (!item) t->setItem(row, col, item = new QTableWidgetItem);
  if (item->text() != text) item->setText(text);
}

// The priority colour is packed as 0xRRGGBB. For example, 0x336699 gives red 0x33, green 0x66,
// blue 0x99.
QColor colourOf(alarm::Priority p) {
  const std::uint32_t c = alarm::priorityColour(p);
  return QColor((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
}

std::int64_t msOf(const QDateTime& t) { return t.toMSecsSinceEpoch(); }

}  // namespace

AlarmWindow::AlarmWindow(Engine& engine, QWidget* parent) : QDialog(parent), engine_(engine) {
  setObjectName("frmAlarm");
  setWindowTitle("警報");
  setModal(false);
  auto* outer = new QVBoxLayout(this);
  tabs_ = new QTabWidget;
  tabs_->setObjectName("tabAlarm");
  outer->addWidget(tabs_);

  // Current alarms.
  auto* now = new QWidget;
  auto* nowLayout = new QVBoxLayout(now);
  current_ = table("grdAlarm", "現在の警報", {"優先度", "条件名", "計測項目", "現在値", "発生時の値", "時刻", "状態"});
  nowLayout->addWidget(current_);
  auto* row = new QHBoxLayout;
  comment_ = new QLineEdit;
  comment_->setObjectName("txtAlarmComment");
  row->addWidget(caption("コメント(&C)", comment_));
  row->addWidget(comment_, 1);
  acknowledge_ = new QPushButton("確認(&A)");
  acknowledge_->setObjectName("cmdAcknowledge");
  acknowledge_->setAccessibleName("確認");
  acknowledgeAll_ = new QPushButton("すべて確認(&L)");
  acknowledgeAll_->setObjectName("cmdAcknowledgeAll");
  acknowledgeAll_->setAccessibleName("すべて確認");
  row->addWidget(acknowledge_);
  row->addWidget(acknowledgeAll_);
  nowLayout->addLayout(row);
  sound_ = new QCheckBox("確認されるまで警報音を鳴らす(&S)");
  sound_->setObjectName("chkAlarmSound");
  sound_->setAccessibleName("確認されるまで警報音を鳴らす");
  nowLayout->addWidget(sound_);
  tabs_->addTab(now, "現在の警報");

  // History.
  auto* past = new QWidget;
  auto* pastLayout = new QVBoxLayout(past);
  auto* filter = new QGridLayout;
  // The history range starts one day before and ends one day after the moment the dialog is built.
  from_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1));
  from_->setObjectName("dtpAlarmFrom");
  to_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(1));
  to_->setObjectName("dtpAlarmTo");
  for (QDateTimeEdit* e : {from_, to_}) {
    e->setDisplayFormat("yyyy/MM/dd HH:mm");
    e->setCalendarPopup(true);
  }
  // The boxes inside answer to the captions too.
  if (auto* edit = from_->findChild<QLineEdit*>()) edit->setAccessibleName("開始");
  if (auto* edit = to_->findChild<QLineEdit*>()) edit->setAccessibleName("終了");
  condition_ = new QComboBox;
  condition_->setObjectName("cboAlarmCondition");
  filter->addWidget(caption("開始(&F)", from_), 0, 0);
  filter->addWidget(from_, 0, 1);
  filter->addWidget(caption("終了(&T)", to_), 0, 2);
  filter->addWidget(to_, 0, 3);
  filter->addWidget(caption("条件(&N)", condition_), 1, 0);
  filter->addWidget(condition_, 1, 1, 1, 3);
  auto* show = new QPushButton("表示(&V)");
  show->setObjectName("cmdAlarmHistory");
  show->setAccessibleName("表示");
  auto* csv = new QPushButton("CSV出力(&E)");
  csv->setObjectName("cmdAlarmCsv");
  csv->setAccessibleName("CSV出力");
  filter->addWidget(show, 0, 4);
  filter->addWidget(csv, 1, 4);
  pastLayout->addLayout(filter);
  history_ = table("grdAlarmHistory", "警報の履歴",
                   {"日時", "条件名", "計測項目", "値", "変化前", "変化後", "ユーザー", "コメント"});
  pastLayout->addWidget(history_);
  tabs_->addTab(past, "履歴");

  connect(acknowledge_, &QPushButton::clicked, this, [this] { acknowledgeSelected(); });
  connect(acknowledgeAll_, &QPushButton::clicked, this, [this] {
    engine_.acknowledgeAllAlarms(comment_->text().toStdString());
    comment_->clear();
  });
  // Writes to the engine only on a real change. refresh() also blocks this signal while it syncs
  // the box.
  connect(sound_, &QCheckBox::toggled, this, [this](bool on) {
    if (on != engine_.alarmSound()) engine_.setAlarmSound(on);
  });
  connect(show, &QPushButton::clicked, this, [this] { showHistory(); });
  connect(csv, &QPushButton::clicked, this, [this] { exportCsv(); });
  // Index 1 is the history tab, which reloads each time it is shown.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == 1) showHistory();
  });

  blink_ = new QTimer(this);
  blink_->setInterval(500);
  connect(blink_, &QTimer::timeout, this, [this] { blink(); });
  blink_->start();

  noDefaultButton(this);
  resize(820, 420);
  refresh();
}

void AlarmWindow::refresh() {
  engine_.syncAlarms();
  const auto& alarms = engine_.alarms.alarms();
  // Table row r shows alarms[rows_[r]]. These indices stay valid only until the engine's list
  // changes.
  rows_.clear();
  for (std::size_t i = 0; i < alarms.size(); ++i)
    if (alarms[i].state() != alarm::State::Normal) rows_.push_back(i);
  current_->setRowCount(static_cast<int>(rows_.size()));
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const alarm::Alarm& a = alarms[rows_[static_cast<std::size_t>(r)]];
    const QString cells[] = {qs(alarm::priorityText(a.settings.priority)),
                             qs(a.condition),
                             qs(a.item),
                             qs(a.value),
                             qs(a.raisedValue),
                             qs(a.since.text().substr(0, 23)),
                             qs(alarm::stateText(a.state()))};
    for (int c = 0; c < 7; ++c) setCell(current_, r, c, cells[c]);
  }
  current_->resizeColumnsToContents();
  const bool any = engine_.alarms.unacknowledged() > 0;
  acknowledge_->setEnabled(any);
  acknowledgeAll_->setEnabled(any);
  {
    // Without the blocker, setChecked would fire toggled and write the value back to the engine.
    const QSignalBlocker quiet(sound_);
    sound_->setChecked(engine_.alarmSound());
  }
  // A change shows in colour at once; the timer takes it from there.
  blinkOn_ = true;
  paintRows();
}

// Unacknowledged rows change between their priority's colour and none
// every half second; acknowledged ones keep a steady pale colour.
void AlarmWindow::blink() {
  blinkOn_ = !blinkOn_;
  paintRows();
}

void AlarmWindow::paintRows() {
  const auto& alarms = engine_.alarms.alarms();
  for (int r = 0; r < current_->rowCount() && static_cast<std::size_t>(r) < rows_.size(); ++r) {
    const std::size_t i = rows_[static_cast<std::size_t>(r)];
    // Skips a row whose index no longer exists in the engine's list, which can happen if the list
    // shrank after the last refresh.
    if (i >= alarms.size()) continue;
    const alarm::Alarm& a = alarms[i];
    const QColor colour = colourOf(a.settings.priority);
    const bool unacked = alarm::isUnacked(a.state());
    QBrush back, fore;
    if (unacked && blinkOn_) {
      back = colour;
      fore = QColor(Qt::white);
    } else {
      // Unacknowledged rows in their "off" phase get default brushes. Acknowledged rows get the
      // priority colour lightened to 180 %.
      back = unacked ? QBrush() : QBrush(colour.lighter(180));
      fore = QBrush();
    }
    for (int c = 0; c < current_->columnCount(); ++c)
      if (auto* item = current_->item(r, c)) {
        item->setBackground(back);
        item->setForeground(fore);
      }
  }
}

void AlarmWindow::acknowledgeSelected() {
  const int r = current_->currentRow();
  // currentRow() is -1 when nothing is selected.
  if (r < 0 || static_cast<std::size_t>(r) >= rows_.size()) return;
  // Acknowledges through the index in rows_, not the table row. The comment is cleared afterwards.
  engine_.acknowledgeAlarm(rows_[static_cast<std::size_t>(r)], comment_->text().toStdString());
  comment_->clear();
}

void AlarmWindow::showHistory() {
  // Entry 0 is the "all" item, which is sent as an empty condition.
  const QString chosen = condition_->currentIndex() > 0 ? condition_->currentText() : QString();
  alarm::HistoryQuery q;
  q.fromMs = msOf(from_->dateTime());
  q.toMs = msOf(to_->dateTime());
  q.condition = chosen.toStdString();
  alarm::Journal* journal = engine_.alarmJournal();
  // With no journal the history is empty, and the condition list keeps only the "all" entry.
  shownHistory_ = journal ? journal->history(q) : std::vector<alarm::JournalRow>{};
  {
    const QSignalBlocker quiet(condition_);
    // The condition list is rebuilt from the journal on every query, with signals blocked. The
    // previous choice is restored, and if it has gone, findText's -1 is raised to 0.
    condition_->clear();
    condition_->addItem("すべて");
    if (journal)
      for (const std::string& name : journal->conditions()) condition_->addItem(qs(name));
    condition_->setCurrentIndex(chosen.isEmpty() ? 0 : std::max(0, condition_->findText(chosen)));
  }
  history_->setRowCount(static_cast<int>(shownHistory_.size()));
  for (int r = 0; r < static_cast<int>(shownHistory_.size()); ++r) {
    const alarm::JournalRow& j = shownHistory_[static_cast<std::size_t>(r)];
    // The order matches the history table's header columns.
    const std::string* fields[] = {&j.time,      &j.condition, &j.item, &j.value,
                                   &j.fromState, &j.toState,   &j.user, &j.comment};
    for (int c = 0; c < 8; ++c) setCell(history_, r, c, qs(*fields[c]));
  }
  history_->resizeColumnsToContents();
}

void AlarmWindow::exportCsv() {
  auto path =
      engine_.app.ui().saveFile("*.csv(CSVファイル)|*.csv", joinPath(engine_.app.programFolder(), "警報履歴.csv"));
  // Nothing happens when the save dialog returns no path.
  if (!path) return;
  std::string error;
  // Writes the rows last shown in the table, not the result of a new query.
  if (!writeBytesAtomic(*path, alarm::historyCsv(shownHistory_), &error))
    engine_.app.ui().message("警報の履歴を保存できませんでした。\r\n" + error, "ファイル保存エラー", Icon::Error,
                             Buttons::Ok);
}

void AlarmWindow::closeEvent(QCloseEvent* e) {
  // Accepts the close before emitting closed().
  e->accept();
  emit closed();
}

}  // namespace vantor
