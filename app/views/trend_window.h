#pragma once
// The trend window frmTrend ("トレンド"): item values over time, live from
// the run or read back from a log, with zoom, pan, a cursor and export.
// The history, its decimation and the log readers live in app/trend; this
// window only shows them and forwards the user's actions.
#include <QDialog>
#include <QTimer>
#include <atomic>
#include <memory>
#include <string_view>
#include <thread>

#include "trend_open_dialog.h"
#include "trend_plot.h"
#include "vantor/trend/choices.h"
#include "vantor/trend/log_reader.h"

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vantor {

class App;
class Engine;
class HistorianTrendSource;

class TrendWindow final : public QDialog {
  Q_OBJECT
 public:
  TrendWindow(Engine& engine, QWidget* parent);
  ~TrendWindow() override;

  // Centred on `window`, kept on its screen.
  void centreOn(const QWidget* window);
  // Starts reading a log off the user-interface thread.
  void openLog(const trend::LoadRequest& request);
  bool busy() const { return job_ != nullptr || task_ != nullptr; }
  void cancelWork();
  // Shows the run's values, or the log read last.
  void showLive(bool live);
  bool showingLive() const { return live_; }
  // Shows or hides the item of that name.
  void setItemShown(const QString& name, bool shown);
  void setItemColour(const QString& name, const QColor& colour);
  // Exports what is shown (a PNG picture; a CSV file written off the
  // user-interface thread). False, after a message, when it failed.
  bool exportPng(const std::string& path);
  void exportCsv(const std::string& path);
  TrendPlot* plot() const { return plot_; }
  const trend::Choices& choices() const { return choices_; }
  // The history shown.
  const trend::History& history() const;
  // The last background work's outcome, for the status line and the tests.
  const QString& lastStatus() const { return status_; }
  // The historian as the source ("ヒストリアン..."): its history shown in
  // place of a log's, the first time from the start of the view.
  HistorianTrendSource* historianSource() const { return historian_.get(); }
  void showHistorian(std::shared_ptr<trend::History> history, bool first, const QString& title = {});
  void showHistorianProgress(const QString& text);

 signals:
  void closed();
  void workFinished();

 protected:
  void closeEvent(QCloseEvent* e) override;
  // Esc: the close box.
  void reject() override { close(); }
  void showEvent(QShowEvent* e) override;

 private:
  void buildWidgets();
  void poll();
  void refreshItems();
  // `keepColour`: the item whose colour another curve's gives way to.
  void refreshFrame(std::string_view keepColour = {});
  void saveChoices();
  void finishLoad();
  void setStatus(const QString& text);
  void chooseColour();
  void openDialog();

  Engine& engine_;
  App& app_;
  trend::Choices choices_;
  std::string choicesPath_;
  bool live_ = true;
  std::shared_ptr<trend::History> log_;
  QString logTitle_;
  std::unique_ptr<trend::LoadJob> job_;
  // A CSV export on a thread of its own.
  struct Task {
    std::thread thread;
    trend::LoadProgress progress;
    std::atomic<bool> done{false};
    std::string error;
    std::string path;
    ~Task() {
      progress.cancel = true;
      if (thread.joinable()) thread.join();
    }
  };
  std::unique_ptr<Task> task_;
  std::uint64_t shownRevision_ = ~std::uint64_t{0};
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  int listedColumns_ = -1;
  const trend::History* listedHistory_ = nullptr;
  QTimer poll_;
  std::unique_ptr<HistorianTrendSource> historian_;
  QString status_;

  QComboBox* source_ = nullptr;
  QComboBox* period_ = nullptr;
  QComboBox* axis_ = nullptr;
  QListWidget* items_ = nullptr;
  TrendPlot* plot_ = nullptr;
  QLabel* cursor_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace vantor
