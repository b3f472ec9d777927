#pragma once
// The value table window frmValue ("数値"): every item's name, short name
// and current value, refreshed by every redraw while "数値" is checked.
#include <QDialog>

#include "vantor/sheet/value_table.h"

class QTableWidget;

namespace vantor {

class ValueWindow final : public QDialog {
  Q_OBJECT
 public:
  explicit ValueWindow(QWidget* parent);

  ValueTable& table() { return table_; }
  // Shows the model's cells when they changed.
  void refresh();

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;
  // Esc: the close box.
  void reject() override { close(); }
  void resizeEvent(QResizeEvent* e) override;

 private:
  ValueTable table_;
  QTableWidget* grid_ = nullptr;
  std::uint64_t shown_ = ~std::uint64_t{0};
};

}  // namespace vantor
