#include "options_window.h"

#include <QCloseEvent>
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
}

void OptionsWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
  emit closed();
}

}  // namespace vantor
