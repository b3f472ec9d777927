#pragma once
// Controls bound to settings of the settings table: each gets the setting's
// object name and its caption as accessible name, shows the setting's value,
// and hands a change by the user to changeSetting() (the control's behaviour
// included). One line per control:
//
//   auto* ip = binding_.lineEdit(SettingId::PicIp, "PicnicのIPアドレス");
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "vantor/core/settings_table.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace vantor {

class App;

class SettingBinding final : public QObject {
  Q_OBJECT
 public:
  SettingBinding(App& app, QObject* parent);

  // A text setting in a line edit (changed as it is typed).
  QLineEdit* lineEdit(SettingId id, const QString& caption);
  // One text of a pair setting (the sheet size: part 0 the height, 1 the
  // width) in a line edit named after the control and the part ("Text11_0").
  // The text is kept as typed; it is checked where it takes effect.
  QLineEdit* pairLineEdit(SettingId id, int part, const QString& caption);
  // A check setting in a check box.
  QCheckBox* checkBox(SettingId id, const QString& caption);
  // A text setting chosen from `items`.
  QComboBox* comboBox(SettingId id, const QString& caption, const QStringList& items);
  // One choice of an option group (a flag setting): checking it selects it.
  QRadioButton* radioButton(SettingId id, const QString& caption);

  // Every bound control shows its setting's value again.
  void show();

 private:
  void changed(SettingId id, const std::string& text);

  App& app_;
  std::vector<std::function<void()>> shows_;
};

}  // namespace vantor
