/*
 * Builds the trend window: a plot that maps mouse and keys to zoom and pan, a dialog that inspects
 * a log file and assembles a load request, and the window that ties them together. The window
 * shows either the engine's history for this run or a log read in the background by a LoadJob. A
 * 200 ms timer polls that job, the CSV export thread and the engine history's revision.
 * refreshItems rebuilds the checkable item list from the current history, and refreshFrame turns
 * the checked items into a PlotFrame. TrendPlot paints that frame over its own x range and keeps
 * the geometry of the last paint to map pixels back to values. Item choices, period, axis mode and
 * the last log live in choices_ and are written to a file on close and on destruction.
 */
#include "trend_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <climits>
#include <cmath>

#include "dialog_keys.h"
#include "option_controls.h"
#include "vantor/base/textfile.h"
#include "vantor/base/vbconv.h"
#include "vantor/engine/engine.h"
#include "vantor/trend/export.h"
#include "vantor/trend/time_text.h"

namespace vantor {

using trend::History;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Splits the Qt date and time into the DateTime fields trend::toSeconds takes, then adds the
// milliseconds as a fraction, so 12:00:00.250 gives the whole-second value plus 0.25.
double secondsOf(const QDateTime& t) {
  const QDate d = t.date();
  const QTime tm = t.time();
  DateTime dt{d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second()};
  return trend::toSeconds(dt) + tm.msec() / 1000.0;
}

// Inverse of secondsOf: trend::fromSeconds returns whole fields and hands the leftover
// milliseconds back through ms, which go into the QTime.
QDateTime dateTimeOf(double seconds) {
  int ms = 0;
  DateTime d = trend::fromSeconds(seconds, &ms);
  return QDateTime(QDate(d.year, d.month, d.day), QTime(d.hour, d.minute, d.second, ms));
}

// A row of two captioned controls, kept to the left.
QWidget* pairRow(QWidget* parent, const QString& firstCaption, QWidget* first, const QString& secondCaption,
                 QWidget* second) {
  // The trailing stretch soaks up spare width, so both pairs stay packed at the left instead of
  // spreading across the grid cell.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(caption(firstCaption, first));
  layout->addWidget(first);
  layout->addSpacing(12);
  layout->addWidget(caption(secondCaption, second));
  layout->addWidget(second);
  layout->addStretch();
  return row;
}

// A 14×14 colour sample for the item list; the 1-pixel pen on a 13×13 rect covers the outermost
// pixels, giving a border 1.4 times darker than the fill.
QIcon swatch(const QColor& c) {
  QPixmap pm(14, 14);
  pm.fill(c);
  QPainter p(&pm);
  p.setPen(c.darker(140));
  p.drawRect(0, 0, 13, 13);
  return QIcon(pm);
}

// Only the low 24 bits are kept; QColor::fromRgb(QRgb) ignores alpha anyway, so every stored
// colour comes out opaque.
QColor colourOf(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF)); }

struct Period {
  const char* caption;
  double seconds;
};
// Period lengths in seconds; the 0 entry stands for the whole history and is also what
// refreshFrame passes when the x axis is not time.
constexpr Period kPeriods[] = {{"すべて", 0},    {"1分", 60},    {"10分", 600},  {"1時間", 3600},
                               {"6時間", 21600}, {"1日", 86400}, {"7日", 604800}};

}  // namespace

// --- TrendPlot --------------------------------------------------------------------

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
  setObjectName("picTrend");
  setAccessibleName("トレンドグラフ");
  // Tracking delivers move events with no button held, which keeps the cursor readout following
  // the pointer.
  setMouseTracking(true);
  // Strong focus lets the plot take keys after a click, so the arrow, +/- and Home bindings reach
  // keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(360, 220);
  // One band is made here and reused: shown on each left press, hidden on release.
  band_ = new QRubberBand(QRubberBand::Rectangle, this);
}

void TrendPlot::setFrame(trend::PlotFrame frame) {
  frame_ = std::move(frame);
  // The x extent is reread from the new history before the repaint, so the range knows the data's
  // ends before it is drawn.
  updateExtent();
  update();
}

void TrendPlot::updateExtent() {
  const History* h = frame_.history;
  // The range gets the first and last x of the history; with no rows it gets 0..0 and is marked as
  // having no data.
  if (h && !h->empty()) range_.setData(h->x(0), h->x(h->size() - 1), true);
  else range_.setData(0, 0, false);
  // Row numbers move in steps of 1, so zoom stops at a two-row span; time axes may go down to a
  // millisecond.
  range_.setMinimumSpan(h && h->xKind() == trend::XKind::Row ? 2 : 1e-3);
}

void TrendPlot::resetView() {
  range_.reset();
  manualY_.reset();
  // The cursor is cleared only when set, sparing a needless repaint and cursorChanged signal.
  if (cursor_) setCursorX(std::nullopt);
  update();
  emit viewChanged();
}

// A separate TrendPainter is used and no cursor is passed, so the image leaves out the cursor line
// and does not touch painter_ or geometry_.
QImage TrendPlot::picture() {
  QImage image(size(), QImage::Format_RGB32);
  QPainter p(&image);
  updateExtent();
  trend::PlotFrame f = frame_;
  f.x0 = range_.x0();
  f.x1 = range_.x1();
  // On a shared axis the rubber-band range overrides the automatic one; when manualY_ is empty f.y
  // is left empty too. Per-item axes ignore it.
  if (!f.perItemAxis) f.y = manualY_;
  f.font = font();
  trend::TrendPainter painter;
  painter.paint(p, image.rect(), f);
  return image;
}

void TrendPlot::paintEvent(QPaintEvent*) {
  // The extent is refreshed on every paint because the live history grows between frames while the
  // frame keeps pointing at it.
  updateExtent();
  trend::PlotFrame f = frame_;
  f.x0 = range_.x0();
  f.x1 = range_.x1();
  if (!f.perItemAxis) f.y = manualY_;
  f.font = font();
  QPainter p(this);
  // The geometry of this paint is kept; the wheel, drag, release and cursor handlers map pixels to
  // values with it, so they always work from the last painted layout.
  geometry_ = painter_.paint(p, rect(), f, cursor_);
}

QString TrendPlot::cursorText() const {
  const History* h = frame_.history;
  if (!cursor_ || !h || h->empty()) return {};
  // The readout takes the row whose x is nearest the pointer, so it always shows a real sample,
  // never an interpolated value.
  const std::size_t row = h->nearest(*cursor_);
  // Row-number axes get a row caption before the number; time axes get the formatted date and
  // time.
  QString text = h->xKind() == trend::XKind::Row ? QString("行 %1").arg(q(trend::valueText(h->x(row))))
                                                 : q(trend::japaneseText(h->x(row)));
  for (const auto& s : frame_.series) {
    const double v = h->y(s.column, row);
    // Each drawn series adds its name and value; a gap value shows as a dash instead of a number.
    text += "   " + q(h->name(s.column)) + " " + (trend::isGap(v) ? QString("—") : q(trend::valueText(v)));
  }
  return text;
}

void TrendPlot::setCursorX(std::optional<double> x) {
  cursor_ = x;
  update();
  emit cursorChanged(cursorText());
}

void TrendPlot::wheelEvent(QWheelEvent* e) {
  // One notch is 120 units of angleDelta; a high-resolution wheel yields fractional steps, and a
  // purely horizontal scroll gives 0 and is ignored.
  const double steps = e->angleDelta().y() / 120.0;
  if (steps == 0) return;
  // Each notch forward scales the span by 0.8 (zoom in), each notch back by 1.25; two notches
  // forward give 0.64.
  const double factor = std::pow(0.8, steps);
  const QPointF pos = e->position();
  if ((e->modifiers() & Qt::ShiftModifier) && !frame_.perItemAxis && !geometry_.ranges.empty()) {
    const double at = geometry_.yAt(0, pos.y());
    const trend::YRange y = geometry_.ranges[0];
    // The value under the pointer stays put: with lo 0, hi 100, pointer at 25 and factor 0.8, the
    // new range is 5..85.
    manualY_ = trend::YRange{at - (at - y.lo) * factor, at + (y.hi - at) * factor};
  } else {
    // The pointer is clamped into the plot, so a wheel over the margins still zooms around a time
    // inside the data area.
    const double px = std::clamp<double>(pos.x(), geometry_.plot.left(), geometry_.plot.right());
    range_.zoom(geometry_.xAt(px), factor);
  }
  update();
  emit viewChanged();
  e->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* e) {
  pressAt_ = e->position().toPoint();
  panFrom_ = e->position().x();
  // Plain left starts a rubber band; Shift+left, right and middle start a pan. Any other button
  // leaves drag_ at None, so move and release do nothing.
  if (e->button() == Qt::LeftButton && !(e->modifiers() & Qt::ShiftModifier)) {
    drag_ = Drag::Band;
    band_->setGeometry(QRect(pressAt_, QSize()));
    band_->show();
  } else if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton || e->button() == Qt::MiddleButton) {
    drag_ = Drag::Pan;
    setCursor(Qt::ClosedHandCursor);
  }
}

void TrendPlot::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (drag_ == Drag::Band) {
    // The band is clipped to the plot area so it cannot select margins or axis labels.
    band_->setGeometry(QRect(pressAt_, pos).normalized().intersected(geometry_.plot));
  } else if (drag_ == Drag::Pan) {
    // Pixels become x units through span per plot width: with a 600 s span over 300 px, a 30 px
    // drag is 60 s. max(1, …) avoids dividing by zero before the first paint.
    const double dx = (e->position().x() - panFrom_) * range_.span() / std::max(1, geometry_.plot.width());
    // The start point moves with each event, so every move pans only by its own step rather than
    // by the total since the press.
    panFrom_ = e->position().x();
    // Negated so the data follows the pointer: dragging right brings earlier times into view.
    range_.pan(-dx);
    update();
    emit viewChanged();
  }
  // The cursor follows the pointer during drags too, and is cleared when the pointer leaves the
  // plot area.
  if (geometry_.plot.contains(pos)) setCursorX(geometry_.xAt(pos.x()));
  else if (cursor_) setCursorX(std::nullopt);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_ == Drag::Band) {
    band_->hide();
    const QRect r = QRect(pressAt_, e->position().toPoint()).normalized().intersected(geometry_.plot);
    // A band of 4 px or less counts as a click and changes nothing.
    if (r.width() > 4) {
      range_.show(geometry_.xAt(r.left()), geometry_.xAt(r.right()));
      if (!frame_.perItemAxis && r.height() > 4 && !geometry_.lanes.empty())
        manualY_ = trend::YRange{geometry_.yAt(0, r.bottom()), geometry_.yAt(0, r.top())};
      update();
      emit viewChanged();
    }
  }
  // Only a pan changed the mouse cursor, so only a pan restores it. drag_ is cleared for every
  // button, ending any drag.
  if (drag_ == Drag::Pan) unsetCursor();
  drag_ = Drag::None;
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent*) { resetView(); }

void TrendPlot::leaveEvent(QEvent*) {
  if (cursor_) setCursorX(std::nullopt);
}

void TrendPlot::keyPressEvent(QKeyEvent* e) {
  const double span = range_.span();
  const double mid = (range_.x0() + range_.x1()) / 2;
  switch (e->key()) {
    // Arrow keys pan by a tenth of the visible span.
    case Qt::Key_Left: range_.pan(-span * 0.1); break;
    case Qt::Key_Right: range_.pan(span * 0.1); break;
    case Qt::Key_Plus:
    // '=' shares a key with '+' on many layouts, so both zoom in by the wheel's per-notch factor
    // about the centre of the view.
    case Qt::Key_Equal: range_.zoom(mid, 0.8); break;
    case Qt::Key_Minus: range_.zoom(mid, 1.25); break;
    // resetView repaints and emits viewChanged itself, so this returns before the shared update
    // below.
    case Qt::Key_Home: resetView(); return;
    // Keys the plot does not handle go to the base class, which lets them reach the parent; the
    // early return skips the repaint.
    default: QWidget::keyPressEvent(e); return;
  }
  update();
  emit viewChanged();
}

// --- TrendOpenDialog ----------------------------------------------------------------

TrendOpenDialog::TrendOpenDialog(App& app, const trend::Choices& choices, QWidget* parent)
    : QDialog(parent), app_(app) {
  setObjectName("frmTrendOpen");
  setWindowTitle("ログを開く");
  // Five grid columns: captions in 0, controls spanning 1–4 (column 1 stretches), the browse
  // button in 4.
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
  // The spin box rejects intervals below 0.1 s; the refresh-time default below falls back to 1.0
  // for the same reason.
  interval_->setRange(0.1, 86400);
  intervalRow_ = pairRow(this, "最初の行の時刻", start_, "間隔（秒）", interval_);
  grid->addWidget(intervalRow_, row++, 1, 1, 4);

  all_ = new QCheckBox("すべての行", this);
  all_->setObjectName("chkTrendAll");
  all_->setAccessibleName("すべての行");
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
  // The end row starts at the largest int the spin box holds, so switching off "all rows" starts
  // with an open-ended range.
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

  const double refresh = app_.options.refreshTime.leading();
  interval_->setValue(refresh >= 0.1 ? refresh : 1.0);

  noDefaultButton(this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(browse, &QPushButton::clicked, this, [this] {
    auto name =
        app_.ui().openFile("ログ|*.db *.csv *.sqlite *.sqlite3|すべてのファイル|*", path_->text().toStdString());
    if (name) setPath(q(*name));
  });
  connect(path_, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also fires on focus loss; the modified flag keeps an untouched path from
    // being inspected again, and clearing it arms the check for the next edit.
    if (path_->isModified()) setPath(path_->text());
    path_->setModified(false);
  });
  // A new table means new columns, so the time choices are rebuilt; the time and "all" controls
  // only change which rows are visible.
  connect(tables_, &QComboBox::currentIndexChanged, this, [this] { fillTimes(); });
  connect(times_, &QComboBox::currentIndexChanged, this, [this] { modeChanged(); });
  connect(all_, &QCheckBox::toggled, this, [this] { modeChanged(); });

  std::string initial = choices.logPath;
  if (initial.empty()) {
    initial = app_.options.logPath;
    // A relative path from the options is taken against the program folder; a path starting with
    // '/' is used as it is.
    if (!initial.empty() && initial[0] != '/') initial = joinPath(app_.programFolder(), initial);
  }
  if (!initial.empty() && fileExists(initial)) {
    setPath(q(initial));
    const int t = tables_->findText(q(choices.logTable));
    // The remembered table is selected only when the file still has it; otherwise the first table
    // from fillTables stays.
    if (t >= 0) tables_->setCurrentIndex(t);
  } else {
    path_->setText(q(initial));
    fillTimes();  // the times any log can have
  }
}

void TrendOpenDialog::setPath(const QString& path) {
  path_->setText(path);
  // Inspecting the file resets everything that depends on it: tables, then time choices, then the
  // visible rows and the OK state.
  file_ = trend::inspectLog(path.toStdString());
  fillTables();
}

void TrendOpenDialog::fillTables() {
  // Blocked so that clearing and refilling do not call fillTimes once per item; it is called once
  // at the end.
  QSignalBlocker block(tables_);
  tables_->clear();
  for (const auto& t : file_.tables) tables_->addItem(q(t));
  // Only SQLite files have a table to pick; for CSV the list is left disabled.
  tables_->setEnabled(file_.kind == trend::LogKind::Sqlite);
  fillTimes();
}

void TrendOpenDialog::fillTimes() {
  QSignalBlocker block(times_);
  times_->clear();
  table_ = {};
  // The table is inspected only for a known kind: a CSV file, or a SQLite file that has at least
  // one table. Otherwise table_ stays empty.
  if (file_.kind != trend::LogKind::Unknown && (file_.kind == trend::LogKind::Csv || tables_->count() > 0))
    table_ = trend::inspectTable(path_->text().toStdString(), file_.kind, tables_->currentText().toStdString());
  // Time columns come first and the two computed time sources are always the last two entries;
  // modeChanged and request find them by position (n-2 rows, n-1 interval).
  for (const auto& c : table_.timeColumns) times_->addItem("列「" + q(c) + "」の日時", q(c));
  times_->addItem("行番号", QString());
  times_->addItem("最初の行の時刻と間隔", QString());
  times_->setCurrentIndex(0);
  // A start that puts the last row about when the file was last written.
  QFileInfo info(path_->text());
  if (info.exists()) {
    const double last = secondsOf(info.lastModified());
    // The start is the modification time minus (rows - 1) intervals: 101 rows at 1.0 s with a file
    // written at 12:00:00 give 11:58:20. With one row it is the modification time itself.
    start_->setDateTime(
        dateTimeOf(last - std::max<double>(0, static_cast<double>(table_.rows - 1)) * interval_->value()));
  }
  modeChanged();
}

void TrendOpenDialog::modeChanged() {
  const int n = times_->count();
  const int i = times_->currentIndex();
  const bool interval = i == n - 1, rows = i == n - 2;
  intervalRow_->setVisible(interval);
  // The date range shows only for time-based sources and the row range only for row numbers, and
  // only when "all rows" is unchecked.
  timeRange_->setVisible(!rows && !all_->isChecked());
  rowRange_->setVisible(rows && !all_->isChecked());
  QString text;
  // A file error wins over a table error, and the summary appears only when neither is set and the
  // kind is known.
  if (!file_.error.empty()) text = q(file_.error);
  else if (!table_.error.empty()) text = q(table_.error);
  else if (file_.kind != trend::LogKind::Unknown) {
    text = QString("%1 列、約 %2 行").arg(table_.columns.size()).arg(QLocale(QLocale::Japanese).toString(table_.rows));
    if (table_.timeColumns.empty()) text += "。日時の列がないため、行番号か、最初の行の時刻と間隔から時刻を決めます。";
  }
  info_->setText(text);
  // Loading is allowed only when both inspections succeeded and the file kind was recognised.
  ok_->setEnabled(file_.error.empty() && table_.error.empty() && file_.kind != trend::LogKind::Unknown);
  // Rows were shown or hidden above, so the dialog is resized to fit them.
  adjustSize();
}

trend::LoadRequest TrendOpenDialog::request() const {
  trend::LoadRequest r;
  r.path = path_->text().toStdString();
  r.kind = file_.kind;
  r.table = tables_->currentText().toStdString();
  const int n = times_->count(), i = times_->currentIndex();
  if (i == n - 1) {
    r.time.kind = trend::TimeSource::Interval;
    r.time.start = secondsOf(start_->dateTime());
    r.time.interval = interval_->value();
  } else if (i == n - 2) {
    r.time.kind = trend::TimeSource::Row;
  } else {
    r.time.kind = trend::TimeSource::Column;
    r.time.column = times_->currentData().toString().toStdString();
  }
  if (!all_->isChecked()) {
    // Row ranges pass the spin box values as they stand; other sources convert the chosen date and
    // time to seconds. With "all rows" checked, from and to are left untouched.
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

// --- TrendWindow ----------------------------------------------------------------------

TrendWindow::TrendWindow(Engine& engine, QWidget* parent) : QDialog(parent), engine_(engine), app_(engine.app) {
  setObjectName("frmTrend");
  setWindowTitle("トレンド");
  // Non-modal, so the main window stays usable while the trend is open.
  setModal(false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  // The saved choices sit beside the program, and are read before the widgets are built because
  // buildWidgets restores the period and axis from them.
  choicesPath_ = joinPath(app_.programFolder(), std::string(trend::kChoicesFileName));
  choices_ = trend::readChoices(choicesPath_);
  buildWidgets();
  poll_.setInterval(200);
  connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
  resize(1040, 640);
  noDefaultButton(this);
  // The first list and frame are built once the widgets exist; refreshItems depends on items_ and
  // plot_.
  refreshItems();
}

TrendWindow::~TrendWindow() {
  // The load job and the export task are dropped before the choices are written.
  job_.reset();
  task_.reset();
  saveChoices();
}

void TrendWindow::centreOn(const QWidget* window) {
  QRect r(QPoint(), frameGeometry().size());
  r.moveCenter(window->frameGeometry().center());
  if (const QScreen* s = window->screen()) {
    const QRect room = s->availableGeometry();
    if (r.width() > room.width() || r.height() > room.height())
      resize(std::min(width(), room.width() - 40), std::min(height(), room.height() - 60));
    r.setSize(frameGeometry().size());
    r.moveCenter(window->frameGeometry().center());
    // The clamp keeps the window on the screen; max() covers a window still wider or taller than
    // the room, pinning its left or top edge to the room's edge.
    r.moveLeft(std::clamp(r.left(), room.left(), std::max(room.left(), room.right() - r.width())));
    r.moveTop(std::clamp(r.top(), room.top(), std::max(room.top(), room.bottom() - r.height())));
  }
  move(r.topLeft());
}

// Without a loaded log the engine's history is shown even if live_ were false.
const History& TrendWindow::history() const { return live_ || !log_ ? engine_.trend.history() : *log_; }

void TrendWindow::buildWidgets() {
  auto* main = new QVBoxLayout(this);

  auto* bar = new QHBoxLayout;
  source_ = new QComboBox(this);
  source_->setObjectName("cboTrendSource");
  source_->addItem("計測値（この実行）");
  source_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* open = new QPushButton("ログを開く...", this);
  open->setObjectName("cmdTrendOpen");
  period_ = new QComboBox(this);
  period_->setObjectName("cboTrendPeriod");
  for (const auto& p : kPeriods) period_->addItem(p.caption, p.seconds);
  axis_ = new QComboBox(this);
  axis_->setObjectName("cboTrendAxis");
  axis_->addItem("項目ごと");
  axis_->addItem("共通");
  auto* reset = new QPushButton("全体表示", this);
  reset->setObjectName("cmdTrendReset");
  auto* png = new QPushButton("PNG保存...", this);
  png->setObjectName("cmdTrendPng");
  auto* csv = new QPushButton("CSV保存...", this);
  csv->setObjectName("cmdTrendCsv");
  bar->addWidget(caption("データ", source_));
  bar->addWidget(source_);
  bar->addWidget(open);
  bar->addSpacing(12);
  bar->addWidget(caption("表示期間", period_));
  bar->addWidget(period_);
  bar->addWidget(caption("縦軸", axis_));
  bar->addWidget(axis_);
  bar->addWidget(reset);
  bar->addStretch();
  bar->addWidget(png);
  bar->addWidget(csv);
  main->addLayout(bar);

  auto* body = new QHBoxLayout;
  auto* side = new QVBoxLayout;
  items_ = new QListWidget(this);
  items_->setObjectName("lstTrendItems");
  items_->setMinimumWidth(170);
  items_->setMaximumWidth(260);
  auto* colour = new QPushButton("色...", this);
  colour->setObjectName("cmdTrendColor");
  colour->setAccessibleName("色");
  side->addWidget(caption("項目", items_));
  side->addWidget(items_, 1);
  side->addWidget(colour);
  body->addLayout(side);
  plot_ = new TrendPlot(this);
  body->addWidget(plot_, 1);
  main->addLayout(body, 1);

  cursor_ = new QLabel(this);
  cursor_->setObjectName("lblTrendCursor");
  cursor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  cursor_->setMinimumHeight(cursor_->fontMetrics().height());
  main->addWidget(cursor_);

  auto* foot = new QHBoxLayout;
  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName("lblTrendStatus");
  progress_ = new QProgressBar(this);
  progress_->setObjectName("prgTrendLoad");
  progress_->setAccessibleName("進み具合");
  progress_->setRange(0, 1000);
  progress_->setMaximumWidth(260);
  progress_->hide();
  cancel_ = new QPushButton("中止", this);
  cancel_->setObjectName("cmdTrendCancel");
  cancel_->hide();
  foot->addWidget(statusLabel_, 1);
  foot->addWidget(progress_);
  foot->addWidget(cancel_);
  main->addLayout(foot);

  for (int i = 0; i < period_->count(); ++i)
    if (period_->itemData(i).toDouble() == choices_.period) period_->setCurrentIndex(i);
  axis_->setCurrentIndex(choices_.perItemAxis ? 0 : 1);

  connect(source_, &QComboBox::currentIndexChanged, this, [this](int i) { showLive(i == 0); });
  connect(open, &QPushButton::clicked, this, [this] { openDialog(); });
  connect(period_, &QComboBox::currentIndexChanged, this, [this](int i) {
    choices_.period = period_->itemData(i).toDouble();
    plot_->resetView();
    refreshFrame();
  });
  connect(axis_, &QComboBox::currentIndexChanged, this, [this](int i) {
    choices_.perItemAxis = i == 0;
    // A rubber-band range belongs to the shared axis, so switching axis mode drops it.
    plot_->manualY().reset();
    refreshFrame();
  });
  connect(reset, &QPushButton::clicked, this, [this] { plot_->resetView(); });
  connect(png, &QPushButton::clicked, this, [this] {
    auto name = app_.ui().saveFile("PNG画像|*.png", joinPath(app_.programFolder(), "trend.png"));
    if (name) exportPng(*name);
  });
  connect(csv, &QPushButton::clicked, this, [this] {
    auto name = app_.ui().saveFile("CSVファイル|*.csv", joinPath(app_.programFolder(), "trend.csv"));
    if (name) exportCsv(*name);
  });
  connect(colour, &QPushButton::clicked, this, [this] { chooseColour(); });
  connect(items_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    // Fires on any change to an item, so setItemShown also stores the choice; code that only
    // changes icons blocks this signal.
    choices_.item(item->text().toStdString()).shown = item->checkState() == Qt::Checked;
    refreshFrame();
  });
  connect(items_, &QListWidget::itemDoubleClicked, this, [this] { chooseColour(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelWork(); });
  connect(plot_, &TrendPlot::cursorChanged, this, [this](const QString& text) { cursor_->setText(text); });
}

void TrendWindow::refreshItems() {
  const History& h = history();
  // The list is rebuilt only when the history object or its column count changed; callers force a
  // rebuild by setting listedColumns_ to -1.
  if (&h == listedHistory_ && h.columns() == listedColumns_) return;
  listedHistory_ = &h;
  listedColumns_ = h.columns();
  QSignalBlocker block(items_);
  const QString current = items_->currentItem() ? items_->currentItem()->text() : QString();
  items_->clear();
  for (int c = 0; c < h.columns(); ++c) {
    // Looking an item up by name, with its column index, makes sure every column has a choice
    // before it is drawn.
    const trend::ItemChoice& choice = choices_.item(h.name(c), c);
    auto* item = new QListWidgetItem(swatch(colourOf(choice.rgb)), q(h.name(c)), items_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(choice.shown ? Qt::Checked : Qt::Unchecked);
    // The column index is stored on the item, so refreshFrame maps checked rows back to history
    // columns without matching names.
    item->setData(Qt::UserRole, c);
    // The previously current item is found again by name, so the selection survives a rebuild.
    if (item->text() == current) items_->setCurrentItem(item);
  }
  refreshFrame();
}

void TrendWindow::refreshFrame(std::string_view keepColour) {
  const History& h = history();
  // The curves drawn together have colours of their own; the list shows them.
  std::vector<std::string> shown;
  for (int i = 0; i < items_->count(); ++i)
    if (items_->item(i)->checkState() == Qt::Checked) shown.push_back(items_->item(i)->text().toStdString());
  // When separateColours changes colours, the icons are updated with signals blocked; otherwise
  // each setIcon would fire itemChanged and rerun this method.
  if (choices_.separateColours(shown, keepColour)) {
    QSignalBlocker block(items_);
    for (int i = 0; i < items_->count(); ++i)
      if (const trend::ItemChoice* c = choices_.find(items_->item(i)->text().toStdString()))
        items_->item(i)->setIcon(swatch(colourOf(c->rgb)));
  }
  trend::PlotFrame f;
  f.history = &h;
  for (int i = 0; i < items_->count(); ++i) {
    const QListWidgetItem* item = items_->item(i);
    if (item->checkState() != Qt::Checked) continue;
    const trend::ItemChoice* choice = choices_.find(item->text().toStdString());
    // An item with no stored choice is drawn in colour 0.
    f.series.push_back({item->data(Qt::UserRole).toInt(), colourOf(choice ? choice->rgb : 0)});
  }
  f.perItemAxis = choices_.perItemAxis;
  f.emptyText = live_ ? "計測を開始すると、ここに値の推移が表示されます。\n"
                        "過去の値は「ログを開く...」でログファイルから読み込めます。"
                      : "表示できる値がありません。";
  // A history with rows but nothing checked asks the user to pick items instead of claiming there
  // is no data.
  if (!h.empty() && f.series.empty()) f.emptyText = "左の一覧で表示する項目を選んでください。";
  // The period applies only to time axes; row-number axes always get 0, the same as the
  // whole-history entry.
  plot_->range().setPeriod(h.xKind() == trend::XKind::Time ? choices_.period : 0);
  plot_->setFrame(std::move(f));
}

void TrendWindow::poll() {
  if (job_) {
    // Progress is a fraction scaled onto the bar's 0..1000 range.
    progress_->setValue(static_cast<int>(job_->fraction() * 1000));
    if (job_->done()) finishLoad();
  }
  if (task_) {
    progress_->setValue(static_cast<int>(task_->progress.fraction.load() * 1000));
    if (task_->done.load()) {
      // The task is moved out of task_ first, so a new export can start at once; the thread is
      // joined before its error and path are read.
      std::unique_ptr<Task> t = std::move(task_);
      if (t->thread.joinable()) t->thread.join();
      progress_->hide();
      cancel_->hide();
      if (t->error.empty()) {
        setStatus("CSVファイルに保存しました: " + q(t->path));
      } else {
        setStatus("CSVファイルに保存できませんでした。");
        app_.ui().message("CSVファイルに保存できませんでした。\r\n" + t->error, "トレンド", Icon::Warning, Buttons::Ok);
      }
      emit workFinished();
    }
  }
  if (live_) {
    const History& h = engine_.trend.history();
    if (engine_.trend.generation() != shownGeneration_) {
      shownGeneration_ = engine_.trend.generation();
      // A new engine generation may reuse the same history object with different items, so the
      // list is forced to rebuild.
      listedColumns_ = -1;
    }
    // Only a new revision triggers work, so the 200 ms timer costs little while nothing is
    // recorded.
    if (h.revision() != shownRevision_) {
      shownRevision_ = h.revision();
      refreshItems();
      plot_->update();
      // The cursor text is recomputed because the row nearest the pointer may have new values.
      if (plot_->underMouse()) cursor_->setText(plot_->cursorText());
    }
  }
}

void TrendWindow::setStatus(const QString& text) {
  status_ = text;
  statusLabel_->setText(text);
}

void TrendWindow::showLive(bool live) {
  // Without a loaded log the window stays live whatever was asked.
  live_ = live || !log_;
  {
    // Blocked so that setting the index does not fire currentIndexChanged and call showLive again.
    QSignalBlocker block(source_);
    source_->setCurrentIndex(live_ ? 0 : 1);
  }
  plot_->resetView();
  // The source changed, so the list is rebuilt even if the column count is the same.
  listedColumns_ = -1;
  refreshItems();
}

void TrendWindow::setItemShown(const QString& name, bool shown) {
  for (int i = 0; i < items_->count(); ++i)
    if (items_->item(i)->text() == name) items_->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
}

void TrendWindow::setItemColour(const QString& name, const QColor& colour) {
  choices_.item(name.toStdString()).rgb = colour.rgb() & 0xFFFFFF;
  for (int i = 0; i < items_->count(); ++i)
    if (items_->item(i)->text() == name) items_->item(i)->setIcon(swatch(colour));
  // The changed item's name is passed so that separating colours keeps the one just chosen and
  // moves others instead.
  refreshFrame(name.toStdString());
}

void TrendWindow::chooseColour() {
  QListWidgetItem* item = items_->currentItem();
  if (!item) {
    setStatus("色を変える項目を一覧で選んでください。");
    return;
  }
  const trend::ItemChoice& choice = choices_.item(item->text().toStdString());
  QColor c = QColorDialog::getColor(colourOf(choice.rgb), this, "「" + item->text() + "」の色");
  // An invalid colour means the dialog was cancelled, so nothing changes.
  if (c.isValid()) setItemColour(item->text(), c);
}

void TrendWindow::openDialog() {
  TrendOpenDialog dialog(app_, choices_, this);
  // The dialog runs modally; only an accepted dialog starts a load.
  if (dialog.exec() != QDialog::Accepted) return;
  openLog(dialog.request());
}

void TrendWindow::openLog(const trend::LoadRequest& request) {
  // Any earlier load job is destroyed before the new one replaces it.
  job_.reset();
  choices_.logPath = request.path;
  // Only SQLite logs remember a table; a CSV log stores an empty name.
  choices_.logTable = request.kind == trend::LogKind::Sqlite ? request.table : std::string();
  QString title = QFileInfo(q(request.path)).fileName();
  if (request.kind == trend::LogKind::Sqlite) title += "（" + q(request.table) + "）";
  logTitle_ = title;
  job_ = std::make_unique<trend::LoadJob>(request);
  progress_->setValue(0);
  progress_->show();
  cancel_->show();
  setStatus("「" + title + "」を読み込んでいます...");
  poll_.start();
}

void TrendWindow::finishLoad() {
  trend::LoadResult r = job_->take();
  job_.reset();
  progress_->hide();
  cancel_->hide();
  if (r.cancelled) {
    setStatus("読み込みを中止しました。");
  } else if (!r.error.empty()) {
    setStatus("読み込めませんでした。");
    app_.ui().message("ログを読み込めませんでした。\r\n" + r.error, "トレンド", Icon::Warning, Buttons::Ok);
  } else {
    log_ = std::make_shared<History>(std::move(r.history));
    // The log takes the second source entry: added on the first load and renamed on later ones.
    if (source_->count() < 2) source_->addItem(logTitle_);
    else source_->setItemText(1, logTitle_);
    const QLocale jp(QLocale::Japanese);
    QString text = QString("%1 行を読み込みました").arg(jp.toString(static_cast<qulonglong>(log_->size())));
    QStringList notes;
    if (r.outside) notes << QString("期間外 %1 行").arg(jp.toString(static_cast<qulonglong>(r.outside)));
    if (r.untimed) notes << QString("日時のない行 %1 行").arg(jp.toString(static_cast<qulonglong>(r.untimed)));
    if (r.dropped) notes << QString("上限を超えた古い行 %1 行").arg(jp.toString(static_cast<qulonglong>(r.dropped)));
    // Rows left out are listed by reason, and only the reasons with a non-zero count appear.
    if (!notes.isEmpty()) text += "（読み込まなかった行: " + notes.join("、") + "）";
    if (r.reordered) text += "。日時の戻る行があったため、日時の順に並べ替えました";
    setStatus(text + "。");
    // A successful load switches the view to the log.
    showLive(false);
  }
  // Emitted for cancelled, failed and successful loads alike.
  emit workFinished();
}

void TrendWindow::cancelWork() {
  if (job_) job_->cancel();
  if (task_) task_->progress.cancel = true;
}

bool TrendWindow::exportPng(const std::string& path) {
  QImage image = plot_->picture();
  if (!image.save(q(path), "PNG")) {
    app_.ui().message("PNGファイルに保存できませんでした。\r\n" + path, "トレンド", Icon::Warning, Buttons::Ok);
    return false;
  }
  setStatus("PNGファイルに保存しました: " + q(path));
  return true;
}

void TrendWindow::exportCsv(const std::string& path) {
  // Only one export runs at a time; a second request while one is busy is ignored.
  if (task_) return;
  std::vector<int> columns;
  for (const auto& s : plot_->frame().series) columns.push_back(s.column);
  const double x0 = plot_->range().x0(), x1 = plot_->range().x1();
  // The run's history changes at every cycle: a copy of the rows shown is
  // written. A log's rows stay as they are while the copy is kept.
  std::shared_ptr<const History> rows;
  if (live_ || !log_) {
    rows = std::make_shared<History>(trend::copyRange(history(), columns, x0, x1));
    // The copy holds just the chosen columns, in the order given, so indices are renumbered 0..n-1
    // to address it.
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<int>(i);
  } else {
    // The log is shared with the thread, so it stays alive even if the window lets it go on close.
    rows = log_;
  }
  task_ = std::make_unique<Task>();
  task_->path = path;
  Task* t = task_.get();
  // The thread writes only into the Task and its progress; poll sees done and joins it on the UI
  // thread.
  t->thread = std::thread([t, rows, columns, x0, x1] {
    t->error = trend::exportCsv(*rows, columns, x0, x1, t->path, &t->progress);
    t->done = true;
  });
  progress_->setValue(0);
  progress_->show();
  cancel_->show();
  setStatus("CSVファイルに保存しています...");
  poll_.start();
}

void TrendWindow::saveChoices() {
  std::string error;
  trend::writeChoices(choicesPath_, choices_, &error);
}

void TrendWindow::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Reopening forces a fresh list, since the history may have changed while the window was hidden.
  listedColumns_ = -1;
  refreshItems();
  poll_.start();
}

void TrendWindow::closeEvent(QCloseEvent* e) {
  cancelWork();
  job_.reset();
  task_.reset();
  progress_->hide();
  cancel_->hide();
  saveChoices();
  // A log read back is let go with the window; the run's values stay.
  log_.reset();
  // The log's source entry goes with the log, so showLive(true) below finds only the run's
  // history.
  if (source_->count() > 1) source_->removeItem(1);
  showLive(true);
  // No job or task remains after the resets above, so polling stops until the window is shown
  // again.
  poll_.stop();
  e->accept();
  emit closed();
}

}  // namespace vantor
