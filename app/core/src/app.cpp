/*
 * App holds the live state (options, view switches, status, item table) and the ports (dialogs,
 * clock, event log), and passes every change on to the windows through views_. setViews fills any
 * missing window with a do-nothing view, so the rest of the code calls views_ without null checks.
 * start runs the start-up steps one by one; each step is guarded, so a failing step is remembered
 * and the rest still run. requestClose refuses during a run, offers to save, writes the program
 * settings and quits. The free functions bound the sheet size and place the tool box.
 */
#include "vantor/core/app.h"

#include <new>
#include <stdexcept>

#include "vantor/base/textfile.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/settings_table.h"

namespace vantor {

App::App(std::string programFolder, Ui& ui, Clock& clock, const std::string& logFolder)
    : folder_(std::move(programFolder)),
      ui_(ui),
      clock_(clock),
      log_(logFolder.empty() ? folder_ : logFolder, kTitle) {}

// Each null entry takes the matching part of noViews_, so later calls such as
// views_.main->redraw() never need a null check.
void App::setViews(const Views& views) {
  const Views none = noViews_.views();
  views_.main = views.main ? views.main : none.main;
  views_.toolBox = views.toolBox ? views.toolBox : none.toolBox;
  views_.options = views.options ? views.options : none.options;
  views_.objectList = views.objectList ? views.objectList : none.objectList;
}

// The options window refreshes before the main window updates its check marks and lays itself out.
void showState(const Views& views) {
  views.options->refresh();
  views.main->stateChanged();
}

void App::showState() { vantor::showState(views_); }

std::string App::programSettingsPath() const { return joinPath(folder_, std::string(kTitle) + ".ini"); }

std::string App::nowText() { return defaultDateTimeText(clock_.now()); }

// A successful write clears the event-log problem and a failure with an error text sets it; a
// failure with an empty error text leaves the status as it was.
void App::logEvent(const std::string& message) {
  std::string error;
  if (log_.write(message, options.eventLog != 0, clock_.now(), &error)) setProblem(Problem::EventLog, "");
  else if (!error.empty()) setProblem(Problem::EventLog, "イベントログを書き込めませんでした: " + error);
}

// Only a changed text notifies the main window, so repeating the same problem does not repaint the
// status bar.
void App::setProblem(Problem which, std::string text) {
  std::string& slot = status.problems[static_cast<std::size_t>(which)];
  if (slot == text) return;
  slot = std::move(text);
  views_.main->statusChanged();
}

std::string App::sheetSizeCaption() const {
  return "描画シートサイズ " + options.sheetHeight.text() + " , " + options.sheetWidth.text() + " ";
}

// With no sender set, the first recipient becomes the sender: "a@x,b@y" gives "a@x", and a list
// without a comma gives the whole text.
void App::setMailTo(const std::string& recipients) {
  options.mailTo = recipients;
  if (options.mailFrom.empty()) options.mailFrom = recipients.substr(0, recipients.find(','));
}

// Only state 1 lays the picture. A missing file or a picture the sheet refuses shows an error and
// falls back to 0. Every path ends with a redraw.
void App::setUseBackgroundPicture(int state) {
  options.useBackgroundPicture = state;
  if (state == 1) {
    if (!fileExists(options.backgroundPicture) || !views_.main->setBackgroundPicture(options.backgroundPicture)) {
      ui_.message("描画シートに張るピクチャファイル設定が不正です。\r\n" + options.backgroundPicture,
                  "ファイル設定エラー", Icon::Error, Buttons::Ok);
      options.useBackgroundPicture = 0;
      views_.main->clearBackgroundPicture();
    }
  } else {
    views_.main->clearBackgroundPicture();
  }
  views_.main->redraw();
}

void App::setToolBoxOnTop(int state) {
  options.toolBoxOnTop = state;
  views_.toolBox->setToolBoxOnTop(state == 1);
}

void App::setClockVisible(bool on) {
  view.timeVisible = on;
  views_.main->setClockTimer(on);
  setStatusPanel(2, on ? "現在時刻：" + formatJapanese(clock_.now()) : std::string());
}

// Indexes outside 0..2 are ignored without notice.
void App::setStatusPanel(int index, std::string text) {
  if (index < 0 || index > 2) return;
  status.panel[static_cast<std::size_t>(index)] = std::move(text);
  views_.main->statusChanged();
}

namespace {

// Runs one start-up step; a failure is remembered and the routine goes on.
// The number is the step's own error number, 7 for lack of memory and 5
// (invalid procedure call) for any other failure.
template <typename F>
void guarded(int& lastError, F&& step) {
  try {
    step();
  } catch (const StepError& e) {
    lastError = e.number;
  } catch (const std::bad_alloc&) {
    lastError = 7;
  } catch (...) {
    lastError = 5;
  }
}

}  // namespace

// lastError keeps the number of the last step that failed. The caption step runs after the error
// message, so its failure is never reported.
void App::start() {
  views_.main->showSplash();
  int lastError = 0;
  guarded(lastError, [&] { views_.main->showMainWindow(); });
  guarded(lastError, [&] { items.reset(); });
  guarded(lastError, [&] { views_.objectList->clearObjectList(); });
  guarded(lastError, [&] { views_.options->loadOptionsWindow(); });
  guarded(lastError, [&] { options.picIp = "192.168.0.1"; });
  // Without a settings file nothing loads. loadingAtStartup_ is true only during the load, and
  // Reset clears it even when load throws.
  guarded(lastError, [&] {
    std::string ini = programSettingsPath();
    if (!fileExists(ini)) return;
    loadingAtStartup_ = true;
    struct Reset {
      bool& flag;
      ~Reset() { flag = false; }
    } reset{loadingAtStartup_};
    settings_->load(ini);
  });
  guarded(lastError, [&] { showState(); });
  guarded(lastError, [&] { views_.toolBox->placeToolBox(); });
  guarded(lastError, [&] {
    if (view.toolBox) views_.toolBox->showToolBox(options.toolBoxOnTop == 1);
  });
  guarded(lastError, [&] {
    if (options.useBackgroundPicture == 1 && fileExists(options.backgroundPicture))
      views_.main->setBackgroundPicture(options.backgroundPicture);
  });
  guarded(lastError, [&] { setStatusPanel(0, "未計測"); });
  guarded(lastError, [&] { views_.main->redraw(); });
  guarded(lastError, [&] { views_.main->showMainWindow(); });
  if (lastError != 0) {
    ui_.message("起動中にエラーが発生しましたが、スキップしました。\nErr=" + std::to_string(lastError), "起動エラー",
                Icon::Error, Buttons::Ok);
  }
  guarded(lastError, [&] { views_.main->sheetSizeLabelChanged(sheetSizeCaption()); });
  logEvent(nowText() + ":起動");
  views_.main->closeSplash();
  startupFinished = 1;
}

// A Cancel answer stops the close before the program settings are written or the event is logged.
bool App::requestClose() {
  if (measuring) {
    ui_.message("計測を止めてから閉じてください", "", Icon::Information, Buttons::Ok);
    return false;
  }
  if (settingsFileName.empty()) {
    Answer a =
        ui_.message("現在の計測設定内容を保存しますか？", "ファイル保存確認", Icon::Question, Buttons::YesNoCancel);
    if (a == Answer::Cancel) return false;
    if (a == Answer::Yes) settings_->saveCommand();
  }
  settings_->writeProgramSettings();
  logEvent(nowText() + ":終了");
  views_.main->quit();
  return true;
}

// Both sides must be at most kMaxSheetSide and the area at most kMaxSheetPixels; the product is
// taken in double.
bool sheetSizeAllowed(double width, double height) {
  return width <= kMaxSheetSide && height <= kMaxSheetSide && width * height <= static_cast<double>(kMaxSheetPixels);
}

// Each side comes from its text only when it is whole and within 1..kMaxSheetSide; otherwise the
// current side stays. A result over the pixel limit returns current unchanged, e.g. current
// 800x600 with width "1200" gives 1200x600 if allowed.
SheetSize sheetSizeFor(const Options& options, SheetSize current) {
  SheetSize size = current;
  const std::optional<double>&w = options.sheetWidth.whole(), &h = options.sheetHeight.whole();
  if (w && *w >= 1 && *w <= kMaxSheetSide) size.width = static_cast<int>(*w);
  if (h && *h >= 1 && *h <= kMaxSheetSide) size.height = static_cast<int>(*h);
  return sheetSizeAllowed(size.width, size.height) ? size : current;
}

// The tool box goes 100 right of the main window's right edge and 600 below its top, e.g. left 0,
// width 9000, top 1000 gives (9100, 1600). A box that would cross the bottom moves to y 0, and one
// crossing the right edge is set flush against it.
Point toolBoxPosition(const MainGeometry& main, double tbWidth, double tbHeight, double screenWidth,
                      double screenHeight) {
  Point p{main.left + main.width + 100, main.top + 600};
  if (!(screenHeight - tbHeight > p.y)) p.y = 0;
  if (!(screenWidth - tbWidth > p.x)) p.x = screenWidth - tbWidth;
  return p;
}

}  // namespace vantor
