#pragma once
// The trend window's "ログを開く": which log, which table, and how its rows
// get their times.
#include <QDialog>

#include "vantor/trend/choices.h"
#include "vantor/trend/log_reader.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vantor {

class App;

// Where a log is read from and how its rows get their times ("ログを開く").
class TrendOpenDialog final : public QDialog {
  Q_OBJECT
 public:
  TrendOpenDialog(App& app, const trend::Choices& choices, QWidget* parent);
  // Looks at the file and fills the tables and time columns.
  void setPath(const QString& path);
  trend::LoadRequest request() const;

 private:
  void fillTables();
  void fillTimes();
  void modeChanged();
  App& app_;
  trend::LogFile file_;
  trend::LogTable table_;
  QLineEdit* path_ = nullptr;
  QComboBox* tables_ = nullptr;
  QComboBox* times_ = nullptr;
  QLabel* info_ = nullptr;
  QDateTimeEdit* start_ = nullptr;
  QDoubleSpinBox* interval_ = nullptr;
  QCheckBox* all_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
  QSpinBox* fromRow_ = nullptr;
  QSpinBox* toRow_ = nullptr;
  QWidget* intervalRow_ = nullptr;
  QWidget* timeRange_ = nullptr;
  QWidget* rowRange_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace vantor
