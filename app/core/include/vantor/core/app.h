#pragma once
// The application model: the state of the whole program and the start and
// close routines. Windows are thin views over it; the same model runs the
// windowed program, the headless runner and the tests. The App owns the
// state; a part that works on it gets only the pieces it reads and changes
// (its Context of references: the items, an options struct, the Ui, the
// EventSink, the Views), wired by whoever makes the part.
#include <functional>
#include <string>
#include <vector>

#include "vantor/core/event_log.h"
#include "vantor/core/event_sink.h"
#include "vantor/core/item_table.h"
#include "vantor/core/options.h"
#include "vantor/core/ports.h"
#include "vantor/core/views.h"

namespace vantor {

// Reading and writing the settings files.
class SettingsPort {
 public:
  virtual ~SettingsPort() = default;
  // Loads a settings file into the live state (start-up and the Load command).
  virtual void load(const std::string& path) = 0;
  // Writes the program's own settings file.
  virtual void writeProgramSettings() = 0;
  // The Save command: asks for a file name and saves; false when cancelled.
  virtual bool saveCommand() = 0;
};

// An application without settings files: nothing is read or written, and
// the Save command counts as cancelled.
class NoSettings final : public SettingsPort {
 public:
  void load(const std::string&) override {}
  void writeProgramSettings() override {}
  bool saveCommand() override { return false; }
};

// The drawing objects as the settings files see them: one line per object in
// file form (kind word, one space, the fields from field 2 on), list order.
class SheetObjects {
 public:
  virtual ~SheetObjects() = default;
  virtual std::vector<std::string> fileLines() const = 0;
  // Appends objects loaded from file lines after those already on the sheet.
  virtual void loadFileLines(const std::vector<std::string>& lines) = 0;
};

// Keeps the file lines as they are; stands in until a sheet is attached.
class PlainSheetObjects final : public SheetObjects {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> fileLines() const override { return lines; }
  void loadFileLines(const std::vector<std::string>& more) override {
    for (const auto& l : more)
      if (!l.empty()) lines.push_back(l);
  }
};

// The drawing sheet's size in pixels.
struct SheetSize {
  int width = 500, height = 500;
};

// An error of one step with a number, as the start routine reports it.
struct StepError {
  int number;
};

class App final : public EventSink {
 public:
  static constexpr const char* kTitle = "Vantor";

  // The event log goes to `logFolder`, by default the program's folder.
  App(std::string programFolder, Ui& ui, Clock& clock, const std::string& logFolder = {});

  // The windows; a missing one is replaced by the null views.
  void setViews(const Views& views);
  // One object standing for every window; nullptr: no windows.
  void setViews(AllViews* all) { setViews(all ? all->views() : Views{}); }
  void setSettings(SettingsPort* s) { settings_ = s ? s : &noSettings_; }
  void setObjects(SheetObjects* o) { objects_ = o ? o : &plainObjects_; }

  // State.
  ItemTable items;
  Options options;
  ViewState view;
  ToolBoxFields toolBox;
  MainGeometry geometry;
  StatusBar status;
  std::string settingsFileName;               // current settings file; empty until a Load or Save
  bool measuring = false;                     // the start entry of the measurement menu is disabled
  std::string logDialogFilter = "*.db|*.db";  // the log file dialog's last filter (browseLogFile())
  std::string browseName;                     // CommonDialog2: the name last chosen by a "参照" button
  // The drawing sheet's size in force. The size boxes (options.sheetHeight,
  // options.sheetWidth) take effect on a load and on the options window's
  // "閉じる" (applyOptionsSheetSize()).
  SheetSize sheet;
  int startupFinished = 0;
  // True while the start routine reads the program's own settings file.
  bool loadingAtStartup() const { return loadingAtStartup_; }

  Ui& ui() { return ui_; }
  Clock& clock() { return clock_; }
  MainView& mainView() { return *views_.main; }
  ToolBoxView& toolBoxView() { return *views_.toolBox; }
  OptionsView& optionsView() { return *views_.options; }
  // The windows in force. The reference stays valid and follows setViews(),
  // so a part may keep it from before the windows exist.
  const Views& views() const { return views_; }
  // The live state changed outside the windows: every window shows it again.
  void showState();
  SettingsPort& settings() { return *settings_; }
  SheetObjects& objects() { return *objects_; }
  const std::string& programFolder() const { return folder_; }
  // "<program folder>/Vantor.ini"
  std::string programSettingsPath() const;

  // Writes an event-log entry (when "イベントログを保存" is on). When the
  // log cannot be written that is set as the EventLog problem, and cleared
  // again by the next entry that is written.
  void logEvent(const std::string& message) override;
  // Trouble that the program goes on with (a log row that could not be
  // written, an event log that cannot be written): kept in status.problems
  // and shown by the views (the window's status bar, standard error when
  // headless) until it is cleared with an empty text. No message box: it
  // can recur at every tick.
  void setProblem(Problem which, std::string text) override;
  // The current date and time as the default date-time text.
  std::string nowText() override;
  const EventLog& eventLog() const { return log_; }

  // The start routine.
  void start();
  // The close request of the main window and the menu's "閉じる".
  // Returns true when the program ends (mainView().quit() has been called).
  bool requestClose();

  std::string sheetSizeCaption() const;

  // Behaviours of the options window's controls, run whenever the value
  // changes (by the user or by loading a settings file).
  // Recipients "配信先リスト": an empty sender takes the first recipient.
  void setMailTo(const std::string& recipients);
  // "描画シートにピクチャを張る": on lays the picture file under the sheet,
  // or shows why it cannot and turns itself off again; off removes it.
  void setUseBackgroundPicture(int state);
  // "ツールボックスを前面に表示".
  void setToolBoxOnTop(int state);
  // The clock menu check mark: the clock timer and status panel 3.
  void setClockVisible(bool on);
  void setStatusPanel(int index, std::string text);

 private:
  std::string folder_;
  bool loadingAtStartup_ = false;
  Ui& ui_;
  Clock& clock_;
  EventLog log_;
  NullViews noViews_;
  NoSettings noSettings_;
  PlainSheetObjects plainObjects_;
  SheetObjects* objects_ = &plainObjects_;
  Views views_ = noViews_.views();
  SettingsPort* settings_ = &noSettings_;
};

// The largest drawing sheet: at most kMaxSheetSide pixels a side and
// kMaxSheetPixels in all (its picture then takes 100 MB).
inline constexpr int kMaxSheetSide = 10000;
inline constexpr long long kMaxSheetPixels = 25'000'000;
// Whether a sheet of that size may be made.
bool sheetSizeAllowed(double width, double height);
// The sheet size that the size boxes ask for (a load takes it as
// App::sheet). A side whose box holds no number from 1 up (read
// in the whole-text form: "500px" is no number) keeps its current size; a size
// beyond the limits keeps the current size altogether.
SheetSize sheetSizeFor(const Options& options, SheetSize current);

// Where the tool box goes beside the main window (all in twips): top =
// main top + 600, left = main left + main width + 100, pulled back onto the
// screen when it would run past the bottom (top 0) or the right edge.
struct Point {
  double x = 0, y = 0;
};
Point toolBoxPosition(const MainGeometry& main, double toolBoxWidth, double toolBoxHeight, double screenWidth,
                      double screenHeight);

}  // namespace vantor
