/*
 * Builds the "ログを開く" dialog, in which the user picks a log file, a table in it and the way each
 * row gets its time, and then turns the controls into a trend::LoadRequest. Choosing a path runs
 * setPath, which inspects the file and calls fillTables, which calls fillTimes, which inspects the
 * chosen table and calls modeChanged. Each step rebuilds the list below it with signals blocked,
 * so only the closing modeChanged updates the visible rows, the info text and the load button. The
 * results of the two inspections, file_ and table_, are read by modeChanged and request(). The
 * time combo always ends with two fixed entries, row number and then start-and-interval, which
 * both functions find by counting from the end.
 */
#include "trend_open_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <climits>

#include "dialog_keys.h"
#include "option_controls.h"
#include "vantor/base/textfile.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/app.h"
#include "vantor/trend/time_text.h"

namespace vantor {

namespace {

// Only whole seconds go through trend::toSeconds; the milliseconds are added as a fraction, so 500
// ms adds 0.5.
double secondsOf(const QDateTime& t) {
  const QDate d = t.date();
  const QTime tm = t.time();
  DateTime dt{d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second()};
  return trend::toSeconds(dt) + tm.msec() / 1000.0;
}

// fromSeconds hands back the leftover milliseconds through ms, and these become the QTime's
// millisecond part.
QDateTime dateTimeOf(double seconds) {
  int ms = 0;
  DateTime d = trend::fromSeconds(seconds, &ms);
  return QDateTime(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second, ms));
}

// A row of two captioned controls, kept to the left.
QWidget* pairRow(QWidget* parent, const QString& firstCaption, QWidget* first, const QString& secondCaption,
                 QWidget* second) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  // Zero margins keep the row flush with the grid cell it spans.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(caption(firstCaption, first));
  layout->addWidget(first);
  layout->addSpacing(12);
  layout->addWidget(caption(secondCaption, second));
  layout->addWidget(second);
  // The stretch takes up the spare width, so both pairs stay at the left.
  layout->addStretch();
  return row;
}

}  // namespace

// Each setting takes one grid row, with its caption in column 0 and its control spanning columns 1
// to 4.
TrendOpenDialog::TrendOpenDialog(App& app, const trend::Choices& choices, QWidget* parent)
    : QDialog(parent), app_(app) {
  setObjectName("frmTrendOpen");
  setWindowTitle("ログを開く");
  auto* grid = new QGridLayout(this);
  int row = 0;

  path_ = new QLineEdit(this);
  path_->setObjectName("txtTrendFile");
  path_->setMinimumWidth(360);
  auto* browse = new QPushButton("参照...", this);
  browse->setObjectName("cmdTrendBrowse");
  grid->addWidget(caption("ファイル", path_), row, 0);
  grid->addWidget(path_, row, 1, 1, 3);
  grid->addWidget(browse, row++, 4);

  tables_ = new QComboBox(this);
  tables_->setObjectName("cboTrendTable");
  grid->addWidget(caption("テーブル", tables_), row, 0);
  grid->addWidget(tables_, row++, 1, 1, 4);

  times_ = new QComboBox(this);
  times_->setObjectName("cboTrendTime");
  grid->addWidget(caption("時刻", times_), row, 0);
  grid->addWidget(times_, row++, 1, 1, 4);

  start_ = new QDateTimeEdit(this);
  start_->setObjectName("dtpTrendStart");
  start_->setDisplayFormat("yyyy/MM/dd HH:mm:ss");
  start_->setCalendarPopup(true);
  interval_ = new QDoubleSpinBox(this);
  interval_->setObjectName("spnTrendInterval");
  interval_->setDecimals(1);
  // The range runs from 0.1 s to 86400 s, which is one day.
  interval_->setRange(0.1, 86400);
  intervalRow_ = pairRow(this, "最初の行の時刻", start_, "間隔（秒）", interval_);
  grid->addWidget(intervalRow_, row++, 1, 1, 4);

  all_ = new QCheckBox("すべての行", this);
  all_->setObjectName("chkTrendAll");
  all_->setAccessibleName("すべての行");
  // Checked by default, so both range rows start hidden.
  all_->setChecked(true);
  auto* rangeCaption = new QLabel("期間", this);
  rangeCaption->setBuddy(all_);
  grid->addWidget(rangeCaption, row, 0);
  grid->addWidget(all_, row++, 1, 1, 4);

  from_ = new QDateTimeEdit(this);
  from_->setObjectName("dtpTrendFrom");
  to_ = new QDateTimeEdit(this);
  to_->setObjectName("dtpTrendTo");
  for (auto* e : {from_, to_}) {
    e->setDisplayFormat("yyyy/MM/dd HH:mm:ss");
    e->setCalendarPopup(true);
  }
  timeRange_ = pairRow(this, "開始", from_, "終了", to_);
  grid->addWidget(timeRange_, row++, 1, 1, 4);

  fromRow_ = new QSpinBox(this);
  fromRow_->setObjectName("spnTrendFromRow");
  toRow_ = new QSpinBox(this);
  toRow_->setObjectName("spnTrendToRow");
  for (auto* s : {fromRow_, toRow_}) {
    s->setRange(1, INT_MAX);
    s->setMinimumWidth(110);
  }
  // The end row starts at INT_MAX, so an untouched end reaches past any row count.
  toRow_->setValue(INT_MAX);
  rowRange_ = pairRow(this, "開始行", fromRow_, "終了行", toRow_);
  grid->addWidget(rowRange_, row++, 1, 1, 4);

  info_ = new QLabel(this);
  info_->setObjectName("lblTrendInfo");
  info_->setWordWrap(true);
  grid->addWidget(info_, row++, 0, 1, 5);

  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton("読込", QDialogButtonBox::AcceptRole);
  ok_->setObjectName("cmdTrendLoad");
  auto* cancel = buttons->addButton("キャンセル", QDialogButtonBox::RejectRole);
  cancel->setObjectName("cmdTrendOpenCancel");
  grid->addWidget(buttons, row++, 0, 1, 5);
  grid->setColumnStretch(1, 1);

  // The refresh time's leading value is used only when it is at least the spin box minimum of 0.1;
  // a refresh of 0 gives 1.0 s.
  const double refresh = app_.options.refreshTime.leading();
  interval_->setValue(refresh >= 0.1 ? refresh : 1.0);

  noDefaultButton(this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] {
    auto name =
        app_.ui().openFile("ログ|*.db *.csv *.sqlite *.sqlite3|すべてのファイル|*", path_->text().toStdString());
    if (name) setPath(QString::fromStdString(*name));
  });
  // editingFinished also fires on Return or focus loss with no edit, so the modified flag keeps
  // the file from being inspected again; clearing the flag afterwards makes the next check wait
  // for a new edit.
  connect(path_, &QLineEdit::editingFinished, this, [this] {
    if (path_->isModified()) setPath(path_->text());
    path_->setModified(false);
  });
  // Changes made inside the fill functions are blocked, so these handlers run only for user
  // choices and for the constructor's table selection.
  connect(tables_, &QComboBox::currentIndexChanged, this, [this] { fillTimes(); });
  connect(times_, &QComboBox::currentIndexChanged, this, [this] { modeChanged(); });
  connect(all_, &QCheckBox::toggled, this, [this] { modeChanged(); });

  // The path comes from the choices, or failing that from the options, where a path not starting
  // with '/' is taken relative to the program folder.
  std::string initial = choices.logPath;
  if (initial.empty()) {
    initial = app_.options.logPath;
    if (!initial.empty() && initial[0] != '/') initial = joinPath(app_.programFolder(), initial);
  }
  // Selecting the remembered table is not blocked, so fillTimes runs again for it; when findText
  // returns -1 the first table stays selected.
  if (!initial.empty() && fileExists(initial)) {
    setPath(QString::fromStdString(initial));
    const int t = tables_->findText(QString::fromStdString(choices.logTable));
    if (t >= 0) tables_->setCurrentIndex(t);
  } else {
    // A path that is missing or does not exist is shown but not inspected.
    path_->setText(QString::fromStdString(initial));
    fillTimes();  // the times any log can have
  }
}

void TrendOpenDialog::setPath(const QString& path) {
  path_->setText(path);
  // file_ is replaced before fillTables reads it.
  file_ = trend::inspectLog(path.toStdString());
  fillTables();
}

void TrendOpenDialog::fillTables() {
  // The blocker stops every clear and addItem from running fillTimes; it is called once, at the
  // end.
  QSignalBlocker block(tables_);
  tables_->clear();
  for (const auto& t : file_.tables) tables_->addItem(QString::fromStdString(t));
  // Only SQLite logs let the user pick a table.
  tables_->setEnabled(file_.kind == trend::LogKind::Sqlite);
  fillTimes();
}

void TrendOpenDialog::fillTimes() {
  QSignalBlocker block(times_);
  times_->clear();
  // Reset first, so a skipped inspection leaves no columns or error from the last table.
  table_ = {};
  // A table is inspected only when the kind is known and is either CSV or has at least one table
  // to name.
  if (file_.kind != trend::LogKind::Unknown && (file_.kind == trend::LogKind::Csv || tables_->count() > 0))
    table_ = trend::inspectTable(path_->text().toStdString(), file_.kind, tables_->currentText().toStdString());
  for (const auto& c : table_.timeColumns)
    times_->addItem("列「" + QString::fromStdString(c) + "」の日時", QString::fromStdString(c));
  // These two entries always come last, at n-2 and n-1; their empty data sets them apart from the
  // time columns.
  times_->addItem("行番号", QString());
  times_->addItem("最初の行の時刻と間隔", QString());
  // Index 0 is the first time column when there is one, otherwise row number.
  times_->setCurrentIndex(0);
  // A start that puts the last row about when the file was last written.
  QFileInfo info(path_->text());
  // For a file last written at 12:00:00 with 11 rows and a 2 s interval, the start is 11:59:40,
  // which puts row 11 at 12:00:00; std::max keeps an empty table from moving the start later.
  if (info.exists()) {
    const double last = secondsOf(info.lastModified());
    start_->setDateTime(
        dateTimeOf(last - std::max<double>(0, static_cast<double>(table_.rows - 1)) * interval_->value()));
  }
  modeChanged();
}

void TrendOpenDialog::modeChanged() {
  const int n = times_->count();
  const int i = times_->currentIndex();
  // The last entry means start and interval, and the one before it means row number; any other
  // entry is a time column.
  const bool interval = i == n - 1, rows = i == n - 2;
  intervalRow_->setVisible(interval);
  // The date range applies to column and interval times and the row range to row numbers; neither
  // shows while all rows is checked.
  timeRange_->setVisible(!rows && !all_->isChecked());
  rowRange_->setVisible(rows && !all_->isChecked());
  QString text;
  // A file error is shown before a table error, and either one replaces the summary.
  if (!file_.error.empty()) text = QString::fromStdString(file_.error);
  else if (!table_.error.empty()) text = QString::fromStdString(table_.error);
  else if (file_.kind != trend::LogKind::Unknown) {
    // The summary gives the column count and the row count, grouped by the Japanese locale.
    text = QString("%1 列、約 %2 行").arg(table_.columns.size()).arg(QLocale(QLocale::Japanese).toString(table_.rows));
    if (table_.timeColumns.empty()) text += "。日時の列がないため、行番号か、最初の行の時刻と間隔から時刻を決めます。";
  }
  info_->setText(text);
  // Loading needs a known kind and no error from either inspection.
  ok_->setEnabled(file_.error.empty() && table_.error.empty() && file_.kind != trend::LogKind::Unknown);
  // Rows are shown or hidden above, so the dialog is resized to fit them.
  adjustSize();
}

trend::LoadRequest TrendOpenDialog::request() const {
  trend::LoadRequest r;
  r.path = path_->text().toStdString();
  r.kind = file_.kind;
  r.table = tables_->currentText().toStdString();
  const int n = times_->count(), i = times_->currentIndex();
  // The time entry is decoded with the same end-relative indexes as modeChanged.
  if (i == n - 1) {
    r.time.kind = trend::TimeSource::Interval;
    r.time.start = secondsOf(start_->dateTime());
    r.time.interval = interval_->value();
  } else if (i == n - 2) {
    r.time.kind = trend::TimeSource::Row;
  } else {
    r.time.kind = trend::TimeSource::Column;
    // The item data holds the column's name, not its caption.
    r.time.column = times_->currentData().toString().toStdString();
  }
  // With all rows checked, from and to stay at the request's defaults; otherwise they are row
  // numbers for row time and seconds for every other kind.
  if (!all_->isChecked()) {
    if (r.time.kind == trend::TimeSource::Row) {
      r.from = fromRow_->value();
      r.to = toRow_->value();
    } else {
      r.from = secondsOf(from_->dateTime());
      r.to = secondsOf(to_->dateTime());
    }
  }
  return r;
}

}  // namespace vantor
