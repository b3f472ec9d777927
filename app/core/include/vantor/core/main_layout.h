#pragma once
// Geometry of the main window's parts, in twips: the code window (object
// list), the splitter bar, the sheet area and the status bar panels. The
// views apply it; the arithmetic lives here so that it is tested without a
// display.
namespace vantor {

struct MainLayout {
  // Inner size of the main window.
  double innerWidth = 0, innerHeight = 0;
  // Code window (Frame3) and the object list inside it.
  double codeLeft = 60, codeWidth = 2400, codeHeight = 0;
  double listTop = 300, listWidth = 2300, listHeight = 0;
  double closeLeft = 2100;  // the "×" label
  bool codeVisible = true;
  // Splitter bar (Frame1).
  double splitterLeft = 2480, splitterWidth = 60, splitterHeight = 0;
  // Sheet area (Picture2).
  double sheetLeft = 2560, sheetWidth = 0, sheetHeight = 0;
  // Status bar panels.
  double panel1Width = 1500, panel2Width = 0, panel3Width = 3100;

  static constexpr double kStatusBarHeight = 255;

  // Lays the parts out for the current inner size. Returns false (and
  // changes nothing) when the window is minimised; the caller then hides the
  // tool box.
  bool layout(bool statusBarShown, bool codeWindowChecked, bool minimised);
  // The splitter dragged by `pointerX` from its left edge. Positions outside
  // 120 .. inner width - 220 are ignored (returns false).
  bool dragSplitter(double pointerX);
};

}  // namespace vantor
