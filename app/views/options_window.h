#pragma once
// The options window frmOptions: five tabs over the live settings, with the
// measurement item grid on the first. It is created once and only hidden.
#include <QDialog>

#include "vantor/core/app.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;
class QTabWidget;

namespace vantor {

class OptionsWindow final : public QDialog {
  Q_OBJECT
 public:
  OptionsWindow(App& app, QWidget* parent);

  // Shows the live state again (after a load or an edit elsewhere).
  void refresh();
  QTableWidget* grid() const { return grid_; }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void browseLogFile();

  App& app_;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* grid_ = nullptr;
  QLineEdit* text5_ = nullptr;
  QCheckBox* check1_ = nullptr;
  QComboBox* format_ = nullptr;
  QLineEdit* logPath_ = nullptr;
  QLineEdit* tableName_ = nullptr;
  QCheckBox* check12_ = nullptr;
  std::string logFilter_ = "*.db|*.db";
};

}  // namespace vantor
