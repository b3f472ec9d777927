#pragma once
// The commands of the main window: the switches of the "表示" menu and the
// log-file rule of the options window. Each changes the live state and tells
// the windows; the windows only show the result.
#include <string>
#include <string_view>

namespace vantor {

class App;

// --- "表示" menu --------------------------------------------------------------
// Each switch flips its check mark in App::view, does what the switch does,
// and lets every window show the new state (App::showState()).

// "マウス位置".
void toggleMousePosition(App& app);
// "ツールボックス": on hides the tool box (showing its empty page) and leaves
// the Line, Box and Text tools; off shows it (on top as set).
void toggleToolBox(App& app);
// "数値": opens the value table window, or closes it.
void toggleNumbers(App& app);
// The value table window was closed (its close box or "数値").
void valueWindowClosed(App& app);
// "トレンド": opens the trend window, or closes it.
void toggleTrend(App& app);
// The trend window was closed (its close box or "トレンド").
void trendWindowClosed(App& app);
// "コードウィンドウ".
void toggleCodeWindow(App& app);
// "グリッド線": also redraws the sheet.
void toggleGrid(App& app);
// "ステータスバー": shows or hides the status bar with its check mark.
void toggleStatusBar(App& app);
// "現在時刻": the clock timer and status panel 3 (see App::setClockVisible).
void toggleClock(App& app);
// "次回計測時刻": status panel 2 gets "次回計測時刻： " and `nextTime` (the
// run's next-measurement time), or is emptied.
void toggleNextTime(App& app, const std::string& nextTime);

// --- Log file --------------------------------------------------------------------

// The log formats of "保存形式", in the order the window offers them, and the
// filter of the log file's browse dialog for each.
struct LogFormatChoice {
  std::string_view name;
  std::string_view filter;
};
inline constexpr LogFormatChoice kLogFormats[] = {
    {"SQLite", "*.db|*.db"},
    {"CSV", "*.csv|*.csv"},
};
// The browse dialog's filter for `format`; a format without one keeps the
// filter used last (`last`).
std::string logFileFilter(std::string_view format, std::string_view last);

// The log file's "参照" button: a save dialog with the filter of the log
// format, starting at the current log file. A chosen name becomes the log
// file; cancelling changes nothing. True when a name was chosen.
bool browseLogFile(App& app);

}  // namespace vantor
