/*
 * Works out the positions and sizes of the main window's panels from its inner size. layout
 * returns false and changes nothing while minimised, and dragSplitter moves the splitter between
 * the code pane and the sheet.
 */
#include "vantor/core/main_layout.h"

namespace vantor {

bool MainLayout::layout(bool statusBarShown, bool codeWindowChecked, bool minimised) {
  const double s = statusBarShown ? kStatusBarHeight : 0;
  if (minimised) return false;
  panel3Width = 3100;
  if (innerWidth - panel1Width - panel3Width > 0) panel2Width = innerWidth - panel1Width - panel3Width;
  if (innerHeight - s - 60 > 300) {
    sheetHeight = innerHeight - s + 60;
    if (innerHeight - s - listTop - 60 > 270) listHeight = sheetHeight - listTop - 100;
    splitterHeight = codeHeight = sheetHeight - 50;
  }
  if (codeWindowChecked) {
    // With the code window shown, the sheet starts 100 to the right of it; otherwise the sheet
    // takes the code pane's place.
    sheetLeft = codeLeft + codeWidth + 100;
    if (innerWidth - sheetLeft - 90 > 0) sheetWidth = innerWidth - sheetLeft;
    codeVisible = true;
  } else {
    sheetLeft = codeLeft;
    sheetWidth = innerWidth - sheetLeft;
    codeVisible = false;
  }
  return true;
}

bool MainLayout::dragSplitter(double pointerX) {
  const double p = splitterLeft + pointerX;
  // A position within 120 of the left edge or 220 of the right edge is refused and changes
  // nothing.
  if (!(p > 120 && p < innerWidth - 220)) return false;
  splitterLeft = p;
  if (p - 120 > 0) {
    codeWidth = p - 120;
    listWidth = codeWidth - 100;
    closeLeft = codeWidth - 300;
    sheetLeft = p + splitterWidth;
    sheetWidth = innerWidth - sheetLeft;
  }
  return true;
}

}  // namespace vantor
