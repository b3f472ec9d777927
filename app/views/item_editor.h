#pragma once
// The options window's first tab "計測項目": the item grid MSFlexGrid1 and,
// beside it, the item editor. It shows the core's ItemEditor and the item
// table and forwards the user's actions to the editor.
#include <QWidget>
#include <array>
#include <cstdint>

#include "vantor/core/item_editor.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace vantor {

class App;
class Acquisition;
class SettingBinding;

class ItemEditorView final : public QWidget {
 public:
  ItemEditorView(App& app, Acquisition& acquisition, SettingBinding& binding, QWidget* parent = nullptr);

  ItemEditor& editor() { return editor_; }
  QTableWidget* grid() const { return grid_; }

  // Shows the item table and the editor's state again.
  void refresh();
  // A web item's value from the acquisition cycle, into the value display.
  void showWebValue(const std::string& value);
  // The window closes: the box being edited is left (its commit runs).
  void leaveFocusedBox();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QWidget* buildEditor(SettingBinding& binding);
  void showGrid();
  void showEditor();
  // Runs an editor action, then shows the result.
  template <typename F>
  void act(F&& action);
  // Commits what the user left: one of the 項目, 略名, 式 boxes or the device list.
  void left(QObject* box);

  App& app_;
  SettingBinding& binding_;
  ItemEditor editor_;
  QTableWidget* grid_ = nullptr;
  QMenu* menu_ = nullptr;              // mnuMain
  QLineEdit* name_ = nullptr;          // Text1
  QComboBox* device_ = nullptr;        // Combo2
  QLineEdit* shortName_ = nullptr;     // Text2
  QLineEdit* value_ = nullptr;         // Text3
  QLineEdit* expression_ = nullptr;    // Text4
  QComboBox* port_ = nullptr;          // Combo1(0)
  std::array<QLineEdit*, 4> web_{};    // Text19(0..3)
  std::array<QLabel*, 6> captions_{};  // Label1(0..5)
  QStackedWidget* frames_ = nullptr;   // Frame2(0..4)
  QPushButton* add_ = nullptr;         // Command8(0)
  QPushButton* delete_ = nullptr;      // Command8(1)
  std::uint64_t gridRevision_ = ~std::uint64_t{0};
  std::uint64_t markerRevision_ = 0;
};

}  // namespace vantor
