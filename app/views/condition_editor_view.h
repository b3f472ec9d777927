#pragma once
// The mail conditions on the options window's tab "E-Mail通知①": the
// condition list List2 beside the fields of one condition, and the editor's
// buttons. It shows the core's ConditionEditor and forwards the user's
// typing, choices and clicks to it.
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace vantor {

class ConditionEditor;
class Engine;

class ConditionEditorView final : public QWidget {
 public:
  explicit ConditionEditorView(ConditionEditor& editor, QWidget* parent = nullptr);

  // Shows the condition list and the editor's fields again.
  void refresh();
  // The alarm fields of a condition are kept by `engine` (add, apply and
  // delete store them; a selection shows them).
  void setAlarms(Engine* engine) { alarms_ = engine; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Runs an editor command, then shows the result.
  template <typename F>
  void act(F&& command);

  ConditionEditor& editor_;
  bool showing_ = false;
  QListWidget* list_ = nullptr;        // List2
  QLineEdit* name_ = nullptr;          // Text12
  QComboBox* item_ = nullptr;          // Combo3
  QComboBox* comparison_ = nullptr;    // Combo7
  QLineEdit* reference_ = nullptr;     // Text15
  QLineEdit* subject_ = nullptr;       // Text20
  QPlainTextEdit* content_ = nullptr;  // Text21
  QPushButton* delete_ = nullptr;
  QPushButton* apply_ = nullptr;
  // The condition's alarm.
  Engine* alarms_ = nullptr;
  QComboBox* priority_ = nullptr;
  QDoubleSpinBox* deadband_ = nullptr;
  QSpinBox* onDelay_ = nullptr;
  QSpinBox* offDelay_ = nullptr;
  QCheckBox* returnMail_ = nullptr;
  int shownAlarmFor_ = -2;  // the selection the alarm fields were shown for
  void showAlarmFields();
  void storeAlarmFields();
};

}  // namespace vantor
