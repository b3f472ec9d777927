#pragma once
// The options window's page "ヒストリアン": on/off, the server (a libpq
// connection string or URI), the station's name and the spool limit, over
// App::options.historian. The sink takes them when the window closes.
#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace vantor {

class App;
class HistorianFeed;

class HistorianPage final : public QWidget {
  Q_OBJECT
 public:
  HistorianPage(App& app, HistorianFeed& feed, QWidget* parent = nullptr);
  // Shows the live options again.
  void refresh();

 private:
  App& app_;
  HistorianFeed& feed_;
  QCheckBox* use_;
  QLineEdit* server_;
  QLineEdit* station_;
  QLineEdit* spool_;
  bool checking_ = false;
};

}  // namespace vantor
