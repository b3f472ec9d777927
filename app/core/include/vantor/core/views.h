#pragma once
// The program's windows as the core drives them, one narrow interface per
// window. Every function is pure: a window that leaves one out does not
// compile. NullViews is the one implementation that does nothing, for a run
// without windows (the headless runner) and as the base of test fakes.
#include <string>

namespace vantor {

// The main window frmMain: the sheet, the status bar, the menus' check marks
// and the window's own place and size.
class MainView {
 public:
  virtual ~MainView() = default;
  virtual void showSplash() = 0;
  virtual void closeSplash() = 0;
  virtual void showMainWindow() = 0;
  // Lays the picture file under the sheet; false when it cannot be loaded.
  virtual bool setBackgroundPicture(const std::string& path) = 0;
  // Removes the picture laid under the sheet.
  virtual void clearBackgroundPicture() = 0;
  virtual void redraw() = 0;
  // The status bar panels, its problems, its visibility or the run state changed.
  virtual void statusChanged() = 0;
  // The sheet-size label got a new caption; place it under the sheet.
  virtual void sheetSizeLabelChanged(const std::string& caption) = 0;
  // The live settings or the item table changed outside the window: the
  // menus' check marks follow App::view and the window lays itself out.
  virtual void stateChanged() = 0;
  // Opens the value table window "数値" centred on the main window, or
  // closes it (its closing reports back through valueWindowClosed()).
  virtual void showValueWindow(bool shown) = 0;
  // Opens the trend window "トレンド" or closes it (its closing reports
  // back through trendWindowClosed()).
  virtual void showTrendWindow(bool shown) = 0;
  // Starts or stops the status bar clock (Timer3).
  virtual void setClockTimer(bool on) = 0;
  // Moves and sizes the main window from App::geometry (twips) and applies
  // its window state.
  virtual void applyGeometry() = 0;
  // Lays out the main window (after a view switch or a load).
  virtual void layout() = 0;
  // Ends the program at once: every window closes without further events.
  virtual void quit() = 0;
};

// The tool box window "ツールボックス" (Dialog).
class ToolBoxView {
 public:
  virtual ~ToolBoxView() = default;
  // Places the tool box beside the main window (see toolBoxPosition()).
  virtual void placeToolBox() = 0;
  // Shows the tool box, above all other windows when `onTop`.
  virtual void showToolBox(bool onTop) = 0;
  // Hides the tool box and shows its first (empty) page.
  virtual void hideToolBox() = 0;
  // Keeps the tool box above all other windows, or makes it ordinary again.
  virtual void setToolBoxOnTop(bool onTop) = 0;
};

// The options window frmOptions with the item editor on its first tab.
class OptionsView {
 public:
  virtual ~OptionsView() = default;
  // The start routine's step: creates the window, shows it and hides it again.
  virtual void loadOptionsWindow() = 0;
  // Shows the live settings and the item table again.
  virtual void refresh() = 0;
  // A web item's value, for the item editor's value display (Text3).
  virtual void webValueShown(const std::string& value) = 0;
};

// The object list of the code window (lstCodelist).
class ObjectListView {
 public:
  virtual ~ObjectListView() = default;
  virtual void clearObjectList() = 0;
};

// The windows as App holds them; a null entry stands for "no such window".
struct Views {
  MainView* main = nullptr;
  ToolBoxView* toolBox = nullptr;
  OptionsView* options = nullptr;
  ObjectListView* objectList = nullptr;
};

// The live state changed outside the windows: every window shows it again.
void showState(const Views& views);

// One object for every window (NullViews, and test fakes standing for all).
class AllViews : public MainView, public ToolBoxView, public OptionsView, public ObjectListView {
 public:
  Views views() { return {this, this, this, this}; }
};

// No windows. Nothing is shown; a picture laid under the sheet counts as
// laid (there is no sheet to refuse it).
class NullViews : public AllViews {
 public:
  void showSplash() override {}
  void closeSplash() override {}
  void showMainWindow() override {}
  bool setBackgroundPicture(const std::string&) override { return true; }
  void clearBackgroundPicture() override {}
  void redraw() override {}
  void statusChanged() override {}
  void sheetSizeLabelChanged(const std::string&) override {}
  void stateChanged() override {}
  void showValueWindow(bool) override {}
  void showTrendWindow(bool) override {}
  void setClockTimer(bool) override {}
  void applyGeometry() override {}
  void layout() override {}
  void quit() override {}

  void placeToolBox() override {}
  void showToolBox(bool) override {}
  void hideToolBox() override {}
  void setToolBoxOnTop(bool) override {}

  void loadOptionsWindow() override {}
  void refresh() override {}
  void webValueShown(const std::string&) override {}

  void clearObjectList() override {}
};

}  // namespace vantor
