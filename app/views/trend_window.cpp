#include "trend_window.h"

#include "historian_trend_source.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "dialog_keys.h"
#include "option_controls.h"
#include "vantor/base/textfile.h"
#include "vantor/engine/engine.h"
#include "vantor/trend/export.h"
#include "vantor/trend/time_text.h"

namespace vantor {

using trend::History;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QIcon swatch(const QColor& c) {
  QPixmap pm(14, 14);
  pm.fill(c);
  QPainter p(&pm);
  p.setPen(c.darker(140));
  p.drawRect(0, 0, 13, 13);
  return QIcon(pm);
}

QColor colourOf(std::uint32_t rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb & 0xFFFFFF)); }

struct Period {
  const char* caption;
  double seconds;
};
constexpr Period kPeriods[] = {{"すべて", 0},    {"1分", 60},    {"10分", 600},  {"1時間", 3600},
                               {"6時間", 21600}, {"1日", 86400}, {"7日", 604800}};

}  // namespace

TrendWindow::TrendWindow(Engine& engine, QWidget* parent) : QDialog(parent), engine_(engine), app_(engine.app) {
  setObjectName("frmTrend");
  setWindowTitle("トレンド");
  setModal(false);
  setWindowFlag(Qt::WindowMaximizeButtonHint, true);
  choicesPath_ = joinPath(app_.programFolder(), std::string(trend::kChoicesFileName));
  choices_ = trend::readChoices(choicesPath_);
  historian_ = std::make_unique<HistorianTrendSource>(*this, app_);
  buildWidgets();
  poll_.setInterval(200);
  connect(&poll_, &QTimer::timeout, this, [this] { poll(); });
  resize(1040, 640);
  noDefaultButton(this);
  refreshItems();
}

TrendWindow::~TrendWindow() {
  historian_.reset();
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
    r.moveLeft(std::clamp(r.left(), room.left(), std::max(room.left(), room.right() - r.width())));
    r.moveTop(std::clamp(r.top(), room.top(), std::max(room.top(), room.bottom() - r.height())));
  }
  move(r.topLeft());
}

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
  auto* fromHistorian = new QPushButton("ヒストリアン...", this);
  fromHistorian->setObjectName("cmdTrendHistorian");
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
  bar->addWidget(fromHistorian);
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
  connect(fromHistorian, &QPushButton::clicked, this, [this] { historian_->choose(); });
  connect(plot_, &TrendPlot::viewChanged, this, [this] { historian_->viewChanged(); });
  connect(period_, &QComboBox::currentIndexChanged, this, [this](int i) {
    choices_.period = period_->itemData(i).toDouble();
    plot_->resetView();
    refreshFrame();
  });
  connect(axis_, &QComboBox::currentIndexChanged, this, [this](int i) {
    choices_.perItemAxis = i == 0;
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
    choices_.item(item->text().toStdString()).shown = item->checkState() == Qt::Checked;
    refreshFrame();
  });
  connect(items_, &QListWidget::itemDoubleClicked, this, [this] { chooseColour(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelWork(); });
  connect(plot_, &TrendPlot::cursorChanged, this, [this](const QString& text) { cursor_->setText(text); });
}

void TrendWindow::refreshItems() {
  const History& h = history();
  if (&h == listedHistory_ && h.columns() == listedColumns_) return;
  listedHistory_ = &h;
  listedColumns_ = h.columns();
  QSignalBlocker block(items_);
  const QString current = items_->currentItem() ? items_->currentItem()->text() : QString();
  items_->clear();
  for (int c = 0; c < h.columns(); ++c) {
    const trend::ItemChoice& choice = choices_.item(h.name(c), c);
    auto* item = new QListWidgetItem(swatch(colourOf(choice.rgb)), q(h.name(c)), items_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(choice.shown ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, c);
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
    f.series.push_back({item->data(Qt::UserRole).toInt(), colourOf(choice ? choice->rgb : 0)});
  }
  f.perItemAxis = choices_.perItemAxis;
  f.emptyText = live_ ? "計測を開始すると、ここに値の推移が表示されます。\n"
                        "過去の値は「ログを開く...」でログファイルから読み込めます。"
                      : "表示できる値がありません。";
  if (!h.empty() && f.series.empty()) f.emptyText = "左の一覧で表示する項目を選んでください。";
  plot_->range().setPeriod(h.xKind() == trend::XKind::Time ? choices_.period : 0);
  plot_->setFrame(std::move(f));
}

void TrendWindow::poll() {
  if (job_) {
    progress_->setValue(static_cast<int>(job_->fraction() * 1000));
    if (job_->done()) finishLoad();
  }
  if (task_) {
    progress_->setValue(static_cast<int>(task_->progress.fraction.load() * 1000));
    if (task_->done.load()) {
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
      listedColumns_ = -1;
    }
    if (h.revision() != shownRevision_) {
      shownRevision_ = h.revision();
      refreshItems();
      plot_->update();
      if (plot_->underMouse()) cursor_->setText(plot_->cursorText());
    }
  }
}

void TrendWindow::setStatus(const QString& text) {
  status_ = text;
  statusLabel_->setText(text);
}

void TrendWindow::showLive(bool live) {
  live_ = live || !log_;
  {
    QSignalBlocker block(source_);
    source_->setCurrentIndex(live_ ? 0 : 1);
  }
  plot_->resetView();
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
  if (c.isValid()) setItemColour(item->text(), c);
}

void TrendWindow::openDialog() {
  TrendOpenDialog dialog(app_, choices_, this);
  if (dialog.exec() != QDialog::Accepted) return;
  openLog(dialog.request());
}

void TrendWindow::openLog(const trend::LoadRequest& request) {
  job_.reset();
  choices_.logPath = request.path;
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
    if (source_->count() < 2) source_->addItem(logTitle_);
    else source_->setItemText(1, logTitle_);
    const QLocale jp(QLocale::Japanese);
    QString text = QString("%1 行を読み込みました").arg(jp.toString(static_cast<qulonglong>(log_->size())));
    QStringList notes;
    if (r.outside) notes << QString("期間外 %1 行").arg(jp.toString(static_cast<qulonglong>(r.outside)));
    if (r.untimed) notes << QString("日時のない行 %1 行").arg(jp.toString(static_cast<qulonglong>(r.untimed)));
    if (r.dropped) notes << QString("上限を超えた古い行 %1 行").arg(jp.toString(static_cast<qulonglong>(r.dropped)));
    if (!notes.isEmpty()) text += "（読み込まなかった行: " + notes.join("、") + "）";
    if (r.reordered) text += "。日時の戻る行があったため、日時の順に並べ替えました";
    setStatus(text + "。");
    showLive(false);
  }
  emit workFinished();
}

void TrendWindow::showHistorian(std::shared_ptr<History> history, bool first, const QString& title) {
  log_ = std::move(history);
  if (first) {
    logTitle_ = title;
    if (source_->count() < 2) source_->addItem(logTitle_);
    else source_->setItemText(1, logTitle_);
    const QLocale jp(QLocale::Japanese);
    setStatus(QString("ヒストリアンから %1 点を読み込みました。拡大すると、その範囲を読み直します。")
                  .arg(jp.toString(static_cast<qulonglong>(log_->size()))));
    showLive(false);
  } else {
    refreshItems();
    plot_->update();
  }
  emit workFinished();
}

void TrendWindow::showHistorianProgress(const QString& text) { setStatus(text); }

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
  if (task_) return;
  std::vector<int> columns;
  for (const auto& s : plot_->frame().series) columns.push_back(s.column);
  const double x0 = plot_->range().x0(), x1 = plot_->range().x1();
  // The run's history changes at every cycle: a copy of the rows shown is
  // written. A log's rows stay as they are while the copy is kept.
  std::shared_ptr<const History> rows;
  if (live_ || !log_) {
    rows = std::make_shared<History>(trend::copyRange(history(), columns, x0, x1));
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = static_cast<int>(i);
  } else {
    rows = log_;
  }
  task_ = std::make_unique<Task>();
  task_->path = path;
  Task* t = task_.get();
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
  if (source_->count() > 1) source_->removeItem(1);
  showLive(true);
  poll_.stop();
  e->accept();
  emit closed();
}

}  // namespace vantor
