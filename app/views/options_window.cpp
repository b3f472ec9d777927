#include "options_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace vantor {

namespace {
int twips(QWidget* w, int t) { return static_cast<int>(t * w->logicalDpiX() / 1440.0 + 0.5); }
}  // namespace

OptionsWindow::OptionsWindow(App& app, QWidget* parent) : QDialog(parent), app_(app) {
  setObjectName("frmOptions");
  setWindowTitle("ｵﾌﾟｼｮﾝ");
  resize(twips(this, 8535), twips(this, 8155));

  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tbsOptions");
  layout->addWidget(tabs_);

  static const char* const kTabs[] = {"計測項目", "その他", "E-Mail通知①", "E-Mail通知②", "データの保存"};
  for (int i = 0; i < 5; ++i) {
    auto* frame = new QWidget;
    frame->setObjectName(QString("Frame1_%1").arg(i));
    tabs_->addTab(frame, kTabs[i]);
  }

  // Tab 1: the item grid and the board address box.
  auto* items = new QVBoxLayout(tabs_->widget(0));
  grid_ = new QTableWidget(0, ItemTable::kColumns, tabs_->widget(0));
  grid_->setObjectName("MSFlexGrid1");
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  for (int c = 0; c < ItemTable::kColumns; ++c) grid_->setColumnWidth(c, twips(this, ItemTable::kColumnWidthsTwips[c]));
  items->addWidget(grid_);
  auto* ipLabel = new QLabel("PicnicのIPアドレス");
  text5_ = new QLineEdit;
  text5_->setObjectName("Text5");
  connect(text5_, &QLineEdit::textEdited, this, [this](const QString& t) { app_.options.picIp = t.toStdString(); });
  items->addWidget(ipLabel);
  items->addWidget(text5_);

  // Tab 5: data saving.
  auto* save = new QFormLayout(tabs_->widget(4));
  check1_ = new QCheckBox("計測項目の値を保存");
  check1_->setObjectName("Check1");
  connect(check1_, &QCheckBox::toggled, this, [this](bool on) { app_.options.logData = on ? 1 : 0; });
  save->addRow(check1_);
  format_ = new QComboBox;
  format_->setObjectName("Combo1");
  format_->addItems({"SQLite", "CSV"});
  connect(format_, &QComboBox::currentTextChanged, this,
          [this](const QString& t) { app_.options.logFormat = t.toStdString(); });
  save->addRow("保存形式", format_);
  logPath_ = new QLineEdit;
  logPath_->setObjectName("Text7_2");
  connect(logPath_, &QLineEdit::textEdited, this, [this](const QString& t) { app_.options.logPath = t.toStdString(); });
  auto* browse = new QPushButton("参照");
  browse->setObjectName("Command2");
  connect(browse, &QPushButton::clicked, this, [this] { browseLogFile(); });
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(logPath_);
  pathRow->addWidget(browse);
  save->addRow("保存場所", pathRow);
  tableName_ = new QLineEdit;
  tableName_->setObjectName("Text8");
  connect(tableName_, &QLineEdit::textEdited, this,
          [this](const QString& t) { app_.options.tableName = t.toStdString(); });
  save->addRow("テーブル名", tableName_);
  check12_ = new QCheckBox("最後に備考を追加する");
  check12_->setObjectName("Check12");
  connect(check12_, &QCheckBox::toggled, this, [this](bool on) { app_.options.addRemarks = on ? 1 : 0; });
  save->addRow(check12_);

  auto* ok = new QPushButton("閉じる", this);
  ok->setObjectName("cmdOK");
  connect(ok, &QPushButton::clicked, this, [this] {
    hide();
    emit closed();
  });
  layout->addWidget(ok, 0, Qt::AlignRight);
}

void OptionsWindow::refresh() {
  const ItemTable& t = app_.items;
  QStringList header;
  for (int c = 0; c < ItemTable::kColumns; ++c) header << QString::fromStdString(t.cell(0, c));
  grid_->setHorizontalHeaderLabels(header);
  grid_->setRowCount(t.itemCount());
  for (int r = 1; r < t.rows(); ++r)
    for (int c = 0; c < ItemTable::kColumns; ++c)
      grid_->setItem(r - 1, c, new QTableWidgetItem(QString::fromStdString(t.cell(r, c))));
  text5_->setText(QString::fromStdString(app_.options.picIp));
  const Options& o = app_.options;
  check1_->setChecked(o.logData == 1);
  int format = format_->findText(QString::fromStdString(o.logFormat));
  if (format >= 0) format_->setCurrentIndex(format);
  logPath_->setText(QString::fromStdString(o.logPath));
  tableName_->setText(QString::fromStdString(o.tableName));
  check12_->setChecked(o.addRemarks == 1);
}

void OptionsWindow::browseLogFile() {
  // The filter follows the log format; another format keeps the last filter.
  const std::string format = app_.options.logFormat;
  if (format == "SQLite") logFilter_ = "*.db|*.db";
  else if (format == "CSV") logFilter_ = "*.csv|*.csv";
  if (auto name = app_.ui().saveFile(logFilter_, app_.options.logPath)) {
    app_.options.logPath = *name;
    logPath_->setText(QString::fromStdString(*name));
  }
}

void OptionsWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
  emit closed();
}

}  // namespace vantor
