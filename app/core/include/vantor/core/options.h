#pragma once
// The live settings. Each field mirrors one control of the options window,
// one check mark of the main window's menus or one field of the tool box;
// the comment names that control. Every part of the program reads a setting
// here when it needs it; there is no separate apply step.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantor/base/vbconv.h"

namespace vantor {

// A setting that the program reads as a number while its control and the
// files keep a text ("1", "500", "0.5"): the text as it was given, and its
// number, read once whenever the text changes.
class NumberText {
 public:
  NumberText() = default;
  explicit NumberText(std::string text) : text_(std::move(text)), number_(readTextNumber(text_)) {}
  NumberText& operator=(std::string text) {
    text_ = std::move(text);
    number_ = readTextNumber(text_);
    return *this;
  }
  NumberText& operator=(const char* text) { return *this = std::string(text); }

  const std::string& text() const { return text_; }
  operator const std::string&() const { return text_; }
  // The number in the two forms (see NumberForm): the leading number (0
  // without one) and the whole text as a number.
  double leading() const { return number_.leading; }
  const std::optional<double>& whole() const { return number_.whole; }

  bool operator==(const NumberText& o) const { return text_ == o.text_; }
  friend bool operator==(const NumberText& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
  TextNumber number_;
};

// The central historian (options-window page "ヒストリアン"), kept in a
// section of its own at the end of the settings file, written only when
// one of these differs from its default. The server's password is never
// kept here: libpq takes it from ~/.pgpass or PGPASSWORD.
struct HistorianOptions {
  int use = 0;                        // "使用する"
  std::string server;                 // "接続先": a libpq connection string or URI
  std::string station;                // "局名": empty = the host name
  std::string spoolLimitMb = "1024";  // "スプール上限MB"
  bool configured() const { return *this != HistorianOptions{}; }
  friend bool operator==(const HistorianOptions&, const HistorianOptions&) = default;
};

// Options window (frmOptions).
struct Options {
  std::string picIp = "192.168.0.200";     // Text5: board address of the item editor
  NumberText sheetHeight{"500"};           // Text11(0)
  NumberText sheetWidth{"500"};            // Text11(1)
  NumberText refreshTime{"1"};             // Text6, seconds
  int logData = 0;                         // Check1 "計測項目の値を保存"
  std::string logPath;                     // Text7(2)
  std::string tableName = "新規テーブル";  // Text8
  std::string logFormat = "SQLite";        // Combo "保存形式" (not stored in files)
  int savePicture = 0;                     // Check2 "更新と同時に描画シートも保存する"
  std::string picturePath;                 // Text7(1)
  int eventLog = 1;                        // Check8 "イベントログを保存"
  int mailNotify = 0;                      // Check3 "E-mailによる通知を行う"
  std::string backgroundPicture;           // Text7(0)
  int useBackgroundPicture = 0;            // Check4 "描画シートにピクチャを張る"
  int toolBoxOnTop = 0;                    // Check9 "ツールボックスを前面に表示"
  int autoLoadLast = 0;                    // Check5 (stored and restored only)
  int snapTo10 = 0;                        // Check10 "マウスで描画する際は10単位とする"
  int failurePolicy = 0;  // Option2(0..2): 何もしない / すぐにリトライ / 前回のデータを反映; -1 none selected
  int zeroIsFailure = 0;    // Check11
  int addRemarks = 0;       // Check12 "最後に備考を追加する"
  int retryNoResponse = 0;  // Check13 "応答が無い場合は再トライする"

  // Mail delivery (tab "E-Mail通知②").
  std::string mailFrom;       // Text18
  std::string mailTo;         // Text10
  std::string smtpServer;     // Text16
  NumberText mailPitch{"1"};  // Text17, minutes

  // Mail conditions, one comma-separated text each, and the names that the
  // condition list List2(0) shows for them (kept in step, same index).
  std::vector<std::string> mailConditions;
  std::vector<std::string> mailConditionNames;
  // The alarm settings of the conditions, as the lines of the settings
  // file's section "[警報設定]" (without its head); empty: all defaults.
  std::vector<std::string> alarmLines;

  HistorianOptions historian;
};

// Check marks of the main window's menus.
struct ViewState {
  bool mousePosition = false;    // mnuPoint
  bool toolBox = true;           // mnuToolBox
  bool numbers = false;          // mnuNumber
  bool codeWindow = true;        // mnuCodeWindow
  bool grid = true;              // mnuGrid
  bool statusBar = true;         // mnuStatusBar
  bool timeVisible = false;      // mnuTimeVisible
  bool nextTimeVisible = false;  // mnuNextTimeVisible
  bool trend = false;            // mnuTrend (not kept in the settings files)
  // Drawing tools of the "ツール" menu.
  bool lineTool = false;  // mnuLine
  bool boxTool = false;   // mnuBox
  bool textTool = false;  // mnuText
  bool valueIn = false;   // mnuValueIn
};

// Fields of the tool box that the settings file keeps.
struct ToolBoxFields {
  NumberText numericValue{"0"};      // Text2 "数値入力値"
  NumberText numericUpper{"10000"};  // Text3(0)
  NumberText numericLower{"0"};      // Text3(1)
};

// Main window position and size in twips, and its window state.
struct MainGeometry {
  double top = 0, left = 0;
  double height = 9000, width = 12600;  // room for the default 500 x 500 sheet
  int state = 0;                        // 0 normal, 1 minimised, 2 maximised
};

// Trouble the program goes on with, one slot each; see App::setProblem().
enum class Problem { DataLog = 0, EventLog = 1, Historian = 2 };

// The three panels of the status bar, and the problems it shows beside them.
struct StatusBar {
  std::array<std::string, 3> panel;
  std::array<std::string, 3> problems;  // by Problem; empty = none
  bool visible = true;
};

}  // namespace vantor
