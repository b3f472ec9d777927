#pragma once
// The tool box window "ツールボックス" (Dialog).
#include <QDialog>

#include "vantor/core/views.h"

class QStackedWidget;

namespace vantor {

class ToolBox final : public QDialog, public ToolBoxView {
  Q_OBJECT
 public:
  // `mainWindow` is the window it is placed beside.
  explicit ToolBox(QWidget* mainWindow);
  // Shows the first (empty) page.
  void showFirstPage();
  void setOnTop(bool onTop);

  // ToolBoxView.
  void placeToolBox() override;
  void showToolBox(bool onTop) override;
  void hideToolBox() override;
  void setToolBoxOnTop(bool onTop) override;

 private:
  QStackedWidget* pages_ = nullptr;
};

}  // namespace vantor
