#pragma once
// The tool box window "ツールボックス" (Dialog): a thin view over the
// ToolBoxModel. Five stacked pages; every control hands the user's edit to
// the model and shows the model's state again (sync()).
#include <QDialog>
#include <array>

#include "vantor/core/views.h"
#include "vantor/sheet/tool_box_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace vantor {

class ToolBox final : public QDialog, public ToolBoxView {
  Q_OBJECT
 public:
  // `mainWindow` is the window it is placed beside.
  ToolBox(QWidget* mainWindow, ToolBoxModel& model);
  // Shows the first (empty) page.
  void showFirstPage();
  void setOnTop(bool onTop);
  // Shows the model's state again; cheap when it did not change.
  void sync();
  // The start routine has placed it beside the main window.
  bool placed() const { return placed_; }
  // The model's page on screen.
  int currentPage() const;

  // ToolBoxView.
  void placeToolBox() override;
  void showToolBox(bool onTop) override;
  void hideToolBox() override;
  void setToolBoxOnTop(bool onTop) override;

 signals:
  // "適用" on page 1 (Line), 2 (Box) or 3 (Text).
  void applyClicked(int page);

 protected:
  // The user cannot close it: it is hidden through "ツールボックス".
  void closeEvent(QCloseEvent* e) override;
  void reject() override {}
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct ShapeControls {
    QLineEdit* name = nullptr;
    std::array<QLineEdit*, 4> coords{};
    std::array<QComboBox*, 4> bindings{};
    QComboBox* style = nullptr;
    QPushButton* colour = nullptr;
    QCheckBox* fill = nullptr;
    QPushButton* apply = nullptr;
  };
  QWidget* buildShapePage(ToolPage page, ShapeControls& c);
  QWidget* buildTextPage();
  QWidget* buildValuePage();
  ShapePage& shapeOf(ToolPage page) { return page == ToolPage::Box ? model_.box : model_.line; }
  void syncShape(const ShapePage& page, ShapeControls& c);
  void syncText();
  void syncValue();
  void showTextFont();
  void fillFirstTime();

  ToolBoxModel& model_;
  std::uint64_t shown_ = ~std::uint64_t{0};
  bool placed_ = false;
  QStackedWidget* pages_ = nullptr;
  ShapeControls line_, box_;
  // Page 3.
  QLineEdit* textName_ = nullptr;
  QRadioButton* literal_ = nullptr;
  QRadioButton* value_ = nullptr;
  QLineEdit* text_ = nullptr;
  QComboBox* textItem_ = nullptr;
  QComboBox* fontName_ = nullptr;
  QComboBox* fontSize_ = nullptr;
  QPushButton* textColour_ = nullptr;
  QLineEdit* textX_ = nullptr;
  QLineEdit* textY_ = nullptr;
  QPushButton* textApply_ = nullptr;
  // Page 4.
  QLineEdit* numeric_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
  QSlider* slider_ = nullptr;
  QLineEdit* lower_ = nullptr;
  QLineEdit* upper_ = nullptr;
};

}  // namespace vantor
