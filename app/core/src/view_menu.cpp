/*
 * Commands of the View menu: each one flips a flag of app.view, shows or hides the matching
 * window, then calls showState(). The log-file browse picks a dialog filter from the log format
 * and stores the chosen path.
 */
#include "vantor/core/view_menu.h"

#include "vantor/core/app.h"

namespace vantor {

void toggleMousePosition(App& app) {
  app.view.mousePosition = !app.view.mousePosition;
  app.showState();
}

void toggleToolBox(App& app) {
  ViewState& v = app.view;
  if (v.toolBox) {
    v.toolBox = false;
    // Hiding the tool box also drops any selected drawing tool.
    v.textTool = v.lineTool = v.boxTool = false;
    app.toolBoxView().hideToolBox();
  } else {
    v.toolBox = true;
    app.toolBoxView().showToolBox(app.options.toolBoxOnTop == 1);
  }
  app.showState();
}

void toggleNumbers(App& app) {
  const bool open = !app.view.numbers;
  // The window is shown or hidden before the flag records it.
  app.mainView().showValueWindow(open);
  app.view.numbers = open;
  app.showState();
}

void valueWindowClosed(App& app) {
  app.view.numbers = false;
  app.showState();
}

void toggleTrend(App& app) {
  const bool open = !app.view.trend;
  app.mainView().showTrendWindow(open);
  app.view.trend = open;
  app.showState();
}

void trendWindowClosed(App& app) {
  app.view.trend = false;
  app.showState();
}

void toggleCodeWindow(App& app) {
  app.view.codeWindow = !app.view.codeWindow;
  app.showState();
}

void toggleGrid(App& app) {
  app.view.grid = !app.view.grid;
  app.showState();
  app.mainView().redraw();
}

void toggleStatusBar(App& app) {
  app.view.statusBar = !app.view.statusBar;
  app.status.visible = app.view.statusBar;
  app.mainView().statusChanged();
  app.showState();
}

void toggleClock(App& app) {
  app.setClockVisible(!app.view.timeVisible);
  app.showState();
}

void toggleNextTime(App& app, const std::string& nextTime) {
  app.view.nextTimeVisible = !app.view.nextTimeVisible;
  // Panel 1 shows the given next time only when the flag is turned on; turning it off clears the
  // panel.
  app.setStatusPanel(1, app.view.nextTimeVisible ? "次回計測時刻： " + nextTime : std::string());
  app.showState();
}

std::string logFileFilter(std::string_view format, std::string_view last) {
  // The first format with that name gives its filter; an unknown format keeps the last filter.
  for (const auto& f : kLogFormats)
    if (f.name == format) return std::string(f.filter);
  return std::string(last);
}

bool browseLogFile(App& app) {
  app.logDialogFilter = logFileFilter(app.options.logFormat, app.logDialogFilter);
  // The dialog is shared with the pictures' "参照" and offers the name last chosen.
  auto name = app.ui().saveFile(app.logDialogFilter, app.browseName.empty() ? app.options.logPath : app.browseName);
  // A cancelled dialog leaves logPath and browseName unchanged.
  if (!name) return false;
  app.browseName = *name;
  app.options.logPath = *name;
  return true;
}

}  // namespace vantor
