/*
 * Loads trend data from the historian in two steps. The dialog lists every stored series with a
 * blocking read, showing the busy state and waiting up to kListTimeoutMs, then offers the stations
 * and their items. The source turns the dialog's request into a HistorianTrendJob and checks it
 * every 50 ms with poll_. The first result becomes the overview. After each view change the
 * single-shot rest_ timer, restarted on every change, runs requery 250 ms after the last one, and
 * that query's detail rows are merged into the overview through mergeDetail. Only one job exists
 * at a time, and a requery waits for the running one.
 */
#include "historian_trend_source.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialog_keys.h"
#include "trend_window.h"
#include "vantor/core/app.h"
#include "vantor/historian/reader.h"

namespace vantor {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// How long the dialog waits for the list of stations and items.
constexpr int kListTimeoutMs = 5000;

}  // namespace

HistorianTrendDialog::HistorianTrendDialog(App& app, QWidget* parent) : QDialog(parent), app_(app) {
  setObjectName("frmTrendHistorian");
  setWindowTitle("ヒストリアンから読み込む");
  auto* form = new QFormLayout(this);
  station_ = new QComboBox(this);
  station_->setObjectName("cboHistorianStation");
  station_->setAccessibleName("局");
  items_ = new QListWidget(this);
  items_->setObjectName("lstHistorianItems");
  items_->setAccessibleName("項目");
  items_->setMinimumHeight(160);
  all_ = new QCheckBox("全期間", this);
  all_->setObjectName("chkHistorianAll");
  all_->setChecked(true);
  // The range starts as the last day up to now; both fields are disabled while 全期間 is checked.
  from_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), this);
  from_->setObjectName("dtpHistorianFrom");
  from_->setAccessibleName("開始");
  to_ = new QDateTimeEdit(QDateTime::currentDateTime(), this);
  to_->setObjectName("dtpHistorianTo");
  to_->setAccessibleName("終了");
  for (auto* e : {from_, to_}) {
    e->setDisplayFormat("yyyy/MM/dd HH:mm:ss");
    e->setCalendarPopup(true);
    e->setEnabled(false);
  }
  auto label = [&](const char* text, QWidget* buddy) {
    auto* l = new QLabel(text, this);
    l->setBuddy(buddy);
    return l;
  };
  form->addRow(label("局(&S)", station_), station_);
  form->addRow(label("項目(&I)", items_), items_);
  form->addRow(all_);
  form->addRow(label("開始(&F)", from_), from_);
  form->addRow(label("終了(&T)", to_), to_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("読み込む");
  buttons->button(QDialogButtonBox::Cancel)->setText("キャンセル");
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(all_, &QCheckBox::toggled, this, [this](bool on) {
    from_->setEnabled(!on);
    to_->setEnabled(!on);
  });
  // Choosing another station refills the item list with that station's items.
  connect(station_, &QComboBox::currentIndexChanged, this, [this] { fillItems(); });

  app_.ui().setBusy(true);
  historian::HistorianReader reader(app_.options.historian.server, kListTimeoutMs);
  const bool ok = reader.series(series_);
  app_.ui().setBusy(false);
  // On failure the list is emptied, so listed() is false and choose does not show the dialog.
  if (!ok) {
    app_.ui().message("ヒストリアンから項目の一覧を読めませんでした。\r\n" + reader.error(), "トレンド", Icon::Warning,
                      Buttons::Ok);
    series_.clear();
  }
  QStringList stations;
  // Stations are kept in order of first appearance, each once.
  for (const auto& s : series_)
    if (!stations.contains(q(s.station))) stations << q(s.station);
  station_->addItems(stations);
  fillItems();
}

void HistorianTrendDialog::fillItems() {
  items_->clear();
  const std::string station = station_->currentText().toStdString();
  for (const auto& s : series_)
    if (s.station == station) {
      auto* item = new QListWidgetItem(q(s.item), items_);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      // Every item starts checked, so all of a station's items are requested unless the user
      // unchecks some.
      item->setCheckState(Qt::Checked);
    }
}

HistorianTrendRequest HistorianTrendDialog::request() const {
  HistorianTrendRequest r;
  r.server = app_.options.historian.server;
  r.station = station_->currentText().toStdString();
  for (int i = 0; i < items_->count(); ++i)
    if (items_->item(i)->checkState() == Qt::Checked) r.items.push_back(items_->item(i)->text().toStdString());
  if (!all_->isChecked()) {
    // The range is set only when 全期間 is unchecked; milliseconds times 1000 give microseconds, so
    // 1500 ms becomes 1,500,000 µs.
    r.fromUs = from_->dateTime().toMSecsSinceEpoch() * 1000;
    r.toUs = to_->dateTime().toMSecsSinceEpoch() * 1000;
  }
  return r;
}

HistorianTrendSource::HistorianTrendSource(TrendWindow& window, App& app) : window_(window), app_(app) {
  rest_.setSingleShot(true);
  // Each start restarts the timer, so a burst of zooms gives one query 250 ms after the last.
  rest_.setInterval(250);
  connect(&rest_, &QTimer::timeout, this, [this] { requery(); });
  poll_.setInterval(50);
  connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
}

HistorianTrendSource::~HistorianTrendSource() = default;

bool HistorianTrendSource::active() const {
  // Compares the window's history with shown_ by address, so any other history shown, or the live
  // view, makes the source inactive.
  return shown_ && !window_.showingLive() && &window_.history() == shown_.get();
}

void HistorianTrendSource::choose() {
  if (app_.options.historian.server.empty()) {
    app_.ui().message("ヒストリアンの接続先が設定されていません（オプションの「ヒストリアン」）。", "トレンド",
                      Icon::Information, Buttons::Ok);
    return;
  }
  HistorianTrendDialog dialog(app_, &window_);
  // The dialog is not shown when no series were listed.
  if (!dialog.listed() || dialog.exec() != QDialog::Accepted) return;
  open(dialog.request());
}

void HistorianTrendSource::open(HistorianTrendRequest request) {
  // One column for each pixel of the plot's width, and at least 100.
  request.columns = std::max(window_.plot()->width(), 100);
  // Kept with its column count as the template for the detail queries; detail_ false marks this
  // job as the overview.
  request_ = request;
  detail_ = false;
  job_ = std::make_unique<HistorianTrendJob>(std::move(request));
  window_.showHistorianProgress("「" + q(request_.station) + "」をヒストリアンから読み込んでいます...");
  poll_.start();
}

void HistorianTrendSource::viewChanged() {
  if (active()) rest_.start();
}

void HistorianTrendSource::requery() {
  // Nothing is queried before an overview with rows exists.
  if (!active() || !overview_ || overview_->empty()) return;
  if (job_) {
    rest_.start();  // after the one under way
    return;
  }
  const trend::XRange& range = window_.plot()->range();
  x0_ = range.x0();
  x1_ = range.x1();
  // The whole overview in view: it is all there is to show.
  if (x0_ <= overview_->x(0) && x1_ >= overview_->x(overview_->size() - 1)) {
    if (shown_.get() != overview_.get()) {
      shown_ = std::make_shared<trend::History>(mergeDetail(*overview_, trend::History(1), 0, 0));
      window_.showHistorian(shown_, false);
    }
    return;
  }
  HistorianTrendRequest r = request_;
  r.fromUs = utcMicroseconds(x0_);
  r.toUs = utcMicroseconds(x1_);
  r.columns = std::max(window_.plot()->width(), 100);
  // Marks the job as a detail read, so that poll merges it into the overview.
  detail_ = true;
  job_ = std::make_unique<HistorianTrendJob>(std::move(r));
  poll_.start();
}

void HistorianTrendSource::poll() {
  // Returns until a job has finished.
  if (!job_ || !job_->done()) return;
  poll_.stop();
  trend::LoadResult r = job_->take();
  // Read before the job is reset, because the flag says what the finished job was.
  const bool detail = detail_;
  job_.reset();
  if (!r.error.empty()) {
    window_.showHistorianProgress({});
    app_.ui().message("ヒストリアンから読み込めませんでした。\r\n" + r.error, "トレンド", Icon::Warning, Buttons::Ok);
  } else if (r.cancelled) {
    window_.showHistorianProgress({});
  } else if (detail) {
    // A detail result is dropped when the window no longer shows this source.
    if (active() && overview_) {
      shown_ = std::make_shared<trend::History>(mergeDetail(*overview_, r.history, x0_, x1_));
      window_.showHistorian(shown_, false);
    }
  } else {
    // The overview result: it replaces the overview, and the window gets it with true and the
    // station's title.
    overview_ = std::make_shared<trend::History>(std::move(r.history));
    shown_ = std::make_shared<trend::History>(mergeDetail(*overview_, trend::History(1), 0, 0));
    window_.showHistorianProgress({});
    window_.showHistorian(shown_, true, "ヒストリアン（" + q(request_.station) + "）");
  }
  // Emitted for every finished job, failed or cancelled ones included.
  emit loaded();
}

}  // namespace vantor
