#pragma once
// The alarm window frmAlarm ("警報"): the current alarms with their
// acknowledgement, and the history kept in the journal with its CSV export.
// Unacknowledged alarms blink in their priority's colour and say so in
// their state column.
#include <QDialog>
#include <vector>

#include "vantor/alarm/journal.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

namespace vantor {

class Engine;

class AlarmWindow final : public QDialog {
  Q_OBJECT
 public:
  AlarmWindow(Engine& engine, QWidget* parent);

  // Shows the alarms as they are now (the engine calls it after changes).
  void refresh();
  // The history of the range and condition chosen.
  void showHistory();
  // "CSV出力": the history shown, to a file chosen in the save dialog.
  void exportCsv();

  QTableWidget* current() const { return current_; }
  QTableWidget* history() const { return history_; }
  QTabWidget* tabs() const { return tabs_; }

 signals:
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override { close(); }

 private:
  void blink();
  void paintRows();
  void acknowledgeSelected();

  Engine& engine_;
  QTabWidget* tabs_ = nullptr;
  QTableWidget* current_ = nullptr;
  QLineEdit* comment_ = nullptr;
  QPushButton* acknowledge_ = nullptr;
  QPushButton* acknowledgeAll_ = nullptr;
  QCheckBox* sound_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QComboBox* condition_ = nullptr;
  QTableWidget* history_ = nullptr;
  QTimer* blink_ = nullptr;
  bool blinkOn_ = true;
  std::vector<std::size_t> rows_;  // the alarm of each row of current_
  std::vector<alarm::JournalRow> shownHistory_;
};

}  // namespace vantor
