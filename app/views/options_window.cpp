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

#include "vantor/core/view_menu.h"

namespace vantor {

namespace {
int twips(QWidget* w, int t) { return static_cast<int>(t * w->logicalDpiX() / 1440.0 + 0.5); }
}  // namespace

OptionsWindow::OptionsWindow(App& app, QWidget* parent) : QDialog(parent), app_(app), binding_(app, this) {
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
  auto* ip = binding_.lineEdit(SettingId::PicIp, ipLabel->text());
  ipLabel->setBuddy(ip);
  items->addWidget(ipLabel);
  items->addWidget(ip);

  // Tab 5: data saving.
  auto* save = new QFormLayout(tabs_->widget(4));
  save->addRow(binding_.checkBox(SettingId::LogData, "計測項目の値を保存"));
  QStringList formats;
  for (const auto& f : kLogFormats) formats << QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size()));
  save->addRow("保存形式", binding_.comboBox(SettingId::LogFormat, "保存形式", formats));
  auto* browse = new QPushButton("参照");
  browse->setObjectName("Command2");
  connect(browse, &QPushButton::clicked, this, [this] {
    if (browseLogFile(app_)) binding_.show();
  });
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(binding_.lineEdit(SettingId::LogPath, "保存場所"));
  pathRow->addWidget(browse);
  save->addRow("保存場所", pathRow);
  save->addRow("テーブル名", binding_.lineEdit(SettingId::TableName, "テーブル名"));
  save->addRow(binding_.checkBox(SettingId::AddRemarks, "最後に備考を追加する"));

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
  binding_.show();
}

void OptionsWindow::loadOptionsWindow() {
  show();
  hide();
  setWindowState(Qt::WindowNoState);
  refresh();
}

void OptionsWindow::webValueShown(const std::string& value) {
  webValue_ = value;
  if (auto* text3 = findChild<QLineEdit*>("Text3")) text3->setText(QString::fromStdString(value));
}

void OptionsWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
  emit closed();
}

}  // namespace vantor
