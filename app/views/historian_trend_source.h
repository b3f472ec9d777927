#pragma once
// The trend window's source "ヒストリアン": a dialog to choose a station,
// its items and a time range from the central historian, the load off the
// user-interface thread, and, after every zoom or pan, a new query for the
// visible range (in place of that range's rows) once the view rests.
#include <QDialog>
#include <QObject>
#include <QTimer>
#include <memory>

#include "vantor/engine/historian_trend.h"
#include "vantor/historian/reader.h"
#include "vantor/trend/history.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QListWidget;

namespace vantor {

class App;
class TrendWindow;

class HistorianTrendDialog final : public QDialog {
  Q_OBJECT
 public:
  // Lists the stations and items stored (a short wait on the server).
  HistorianTrendDialog(App& app, QWidget* parent);
  bool listed() const { return !series_.empty(); }
  HistorianTrendRequest request() const;

 private:
  void fillItems();
  App& app_;
  std::vector<historian::Series> series_;
  QComboBox* station_ = nullptr;
  QListWidget* items_ = nullptr;
  QCheckBox* all_ = nullptr;
  QDateTimeEdit* from_ = nullptr;
  QDateTimeEdit* to_ = nullptr;
};

class HistorianTrendSource final : public QObject {
  Q_OBJECT
 public:
  HistorianTrendSource(TrendWindow& window, App& app);
  ~HistorianTrendSource() override;

  // "ヒストリアン...": the dialog, then the load.
  void choose();
  // Loads what `request` asks for and shows it.
  void open(HistorianTrendRequest request);
  // The plot's range changed: a new query once it rests.
  void viewChanged();
  bool busy() const { return job_ != nullptr; }
  // The window shows this source's history.
  bool active() const;

 signals:
  void loaded();

 private:
  void poll();
  void requery();

  TrendWindow& window_;
  App& app_;
  HistorianTrendRequest request_;  // the overview's
  std::shared_ptr<const trend::History> overview_;
  std::shared_ptr<trend::History> shown_;
  std::unique_ptr<HistorianTrendJob> job_;
  bool detail_ = false;  // the job reads the visible range
  double x0_ = 0, x1_ = 0;
  QTimer rest_, poll_;
};

}  // namespace vantor
