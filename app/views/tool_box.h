#pragma once
// The tool box window "ツールボックス" (Dialog). Its property pages come
// with the sheet editor; for now it shows the empty page.
#include <QDialog>

class QStackedWidget;

namespace vantor {

class ToolBox final : public QDialog {
  Q_OBJECT
 public:
  explicit ToolBox(QWidget* parent);
  // Shows the first (empty) page.
  void showFirstPage();
  void setOnTop(bool onTop);

 private:
  QStackedWidget* pages_ = nullptr;
};

}  // namespace vantor
