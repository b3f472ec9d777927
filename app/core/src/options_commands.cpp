/*
 * Carries out option commands: checking and applying the drawing sheet size, and choosing the
 * background picture and the picture save path through a file dialog. browse remembers the last
 * chosen name in app.browseName, and each later dialog starts there. A rejected sheet size is
 * reported, and the option boxes are reset to the size in use.
 */
#include "vantor/core/options_commands.h"

#include "vantor/core/app.h"
#include "vantor/core/settings_table.h"

namespace vantor {

namespace {

// The dialog CommonDialog2 with its remembered name; nullopt when cancelled.
std::optional<std::string> browse(App& app, bool save, const std::string& filter, const std::string& box) {
  // Before any choice the dialog starts at the box's own file.
  const std::string& initial = app.browseName.empty() ? box : app.browseName;
  // A true save opens the save dialog, otherwise the open dialog; a cancel leaves the remembered
  // name as it was.
  auto name = save ? app.ui().saveFile(filter, initial) : app.ui().openFile(filter, initial);
  if (name) app.browseName = *name;
  return name;
}

}  // namespace

std::string badSheetSizeMessage(const std::string& height, const std::string& width, int keptHeight, int keptWidth) {
  return "描画シートサイズ (縦 " + height + " , 横 " + width +
         ") で描画シートを作れないため、サイズを変えませんでした (縦 " + std::to_string(keptHeight) + " , 横 " +
         std::to_string(keptWidth) + ")。\r\n縦と横は 1 から " + std::to_string(kMaxSheetSide) +
         " までの数値で、縦×横は " + std::to_string(kMaxSheetPixels) + " までにしてください。";
}

bool applyOptionsSheetSize(App& app) {
  Options& o = app.options;
  const std::optional<double>&h = o.sheetHeight.whole(), &w = o.sheetWidth.whole();
  // Both sides must be whole numbers of at least 1 and pass sheetSizeAllowed, so a side of 0 or a
  // missing number is refused.
  const bool usable = h && w && *h >= 1 && *w >= 1 && sheetSizeAllowed(*w, *h);
  if (usable) {
    app.sheet = {static_cast<int>(*w), static_cast<int>(*h)};
  } else {
    app.ui().message(badSheetSizeMessage(o.sheetHeight, o.sheetWidth, app.sheet.height, app.sheet.width),
                     kBadSheetSizeTitle, Icon::Warning, Buttons::Ok);
    // The boxes go back to the kept size so that they show the size in use.
    o.sheetHeight = std::to_string(app.sheet.height);
    o.sheetWidth = std::to_string(app.sheet.width);
  }
  // The caption and the redraw follow whether or not the size was accepted.
  app.mainView().sheetSizeLabelChanged(app.sheetSizeCaption());
  app.mainView().redraw();
  return usable;
}

bool browseBackgroundPicture(App& app) {
  Options& o = app.options;
  auto name = browse(app, false, "*.bmp|*.bmp", o.backgroundPicture);
  if (!name) return false;
  o.backgroundPicture = *name;
  MainView& main = app.mainView();
  main.clearBackgroundPicture();
  // The chosen name stays in the option and the setting is still turned on even when the picture
  // fails to load.
  if (!main.setBackgroundPicture(*name))
    app.ui().message("指定されたファイルが有効ではありません\r\n" + o.backgroundPicture, "", Icon::None, Buttons::Ok);
  changeSetting(app, SettingId::UseBackgroundPicture, "1");
  main.redraw();
  return true;
}

bool browsePicturePath(App& app) {
  // The save dialog is used here, and a cancel leaves the path unchanged.
  auto name = browse(app, true, "*.jpg|*.jpg", app.options.picturePath);
  if (!name) return false;
  app.options.picturePath = *name;
  return true;
}

}  // namespace vantor
