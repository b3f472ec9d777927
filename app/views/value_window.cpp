/*
 * Shows a ValueTable in a read-only grid that fills the dialog: the table's row 0 becomes the
 * column headers and its later rows become grid rows. refresh copies cells only when the table's
 * revision differs from the one last shown, and closing emits closed.
 */
#include "twips.h"
#include "value_window.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidget>

#include "dialog_keys.h"

namespace vantor {

ValueWindow::ValueWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("frmValue");
  setWindowTitle("数値");
  setModal(false);
  grid_ = new QTableWidget(this);
  grid_->setObjectName("MSFlexGrid1");
  grid_->setAccessibleName("数値");
  grid_->setColumnCount(ValueTable::kColumns);
  grid_->verticalHeader()->hide();
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Column 0 gets a fixed 200 twips; the others take the table's widths, converted at this
  // dialog's DPI.
  grid_->setColumnWidth(0, twipsToPixels(this, 200));
  for (int c = 1; c < ValueTable::kColumns; ++c)
    grid_->setColumnWidth(c, twipsToPixels(this, ValueTable::kColumnWidths[c]));
  resize(twipsToPixels(this, 2600), twipsToPixels(this, 3000));
  noDefaultButton(this);
}

void ValueWindow::refresh() {
  // shown_ starts at the largest uint64, so the first call copies unless the revision equals that
  // value.
  if (table_.revision() == shown_) return;
  shown_ = table_.revision();
  QStringList header;
  for (int c = 0; c < table_.columns(); ++c) header << QString::fromStdString(table_.cell(0, c));
  grid_->setHorizontalHeaderLabels(header);
  // Row 0 is the header, so 5 table rows give 4 grid rows.
  grid_->setRowCount(table_.rows() - 1);
  for (int r = 1; r < table_.rows(); ++r)
    for (int c = 0; c < table_.columns(); ++c) {
      auto* item = grid_->item(r - 1, c);
      // Items are created once and reused; later refreshes only change their text.
      if (!item) grid_->setItem(r - 1, c, item = new QTableWidgetItem);
      item->setText(QString::fromStdString(table_.cell(r, c)));
    }
}

void ValueWindow::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  grid_->setGeometry(rect());
}

void ValueWindow::closeEvent(QCloseEvent* e) {
  e->accept();
  emit closed();
}

}  // namespace vantor
