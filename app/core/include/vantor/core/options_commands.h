#pragma once
// Commands of the options window (frmOptions) besides its bound controls:
// "閉じる" with the sheet size, and the "参照" buttons of the two pictures.
// (The log file's "参照" is browseLogFile() in view_menu.h.) The three
// browse buttons share one dialog, CommonDialog2, which offers the name
// last chosen in any of them (App::browseName).
#include <string>

namespace vantor {

class App;

// The message when the size boxes do not hold a sheet size that can be made.
// `height` and `width` are the boxes' texts, the rest the size in force.
std::string badSheetSizeMessage(const std::string& height, const std::string& width, int keptHeight, int keptWidth);
inline constexpr const char* kBadSheetSizeTitle = "描画シート設定エラー";

// "閉じる": the size boxes become the drawing sheet's size (App::sheet),
// and the main window's size caption Label5 reads "描画シートサイズ " +
// height + " , " + width + " ". Boxes that do not hold a whole sheet (a
// side that is no number, below 1 or beyond the limits of sheetSizeAllowed)
// change nothing: a message says so, and both boxes show the size in force
// again, so that the settings stay usable. True when the size was taken.
// Hiding the window is the window's part.
bool applyOptionsSheetSize(App& app);

// "参照" of "描画シートにピクチャを張る": an open dialog ("*.bmp|*.bmp").
// The chosen file goes into the picture file box and is laid under the
// sheet (a file that cannot be loaded: "指定されたファイルが有効ではありません"
// and the box's text); then the switch is turned on (running its own
// behaviour when it was off) and the sheet is redrawn. Cancelling changes
// nothing. True when a file was chosen.
bool browseBackgroundPicture(App& app);

// "参照" of the sheet picture's save location ("*.jpg|*.jpg"). The
// dialog is a save dialog, so that a file that does not exist yet can be
// chosen. Cancelling changes nothing. True when a name was chosen.
bool browsePicturePath(App& app);

}  // namespace vantor
