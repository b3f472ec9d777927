#include "vantor/engine/engine.h"

#include "vantor/base/textfile.h"

namespace vantor {

Engine::Engine(const std::string& programFolder, Ui& ui, Clock& clock, Timer& timer)
    : app(programFolder, ui, clock),
      script(clock),
      acquisition(app),
      run(app, acquisition, timer),
      settings(app),
      objects_(sheet.objects),
      hooks_(*this) {
  acquisition.setBoard(&board);
  acquisition.setScript(&script);
  acquisition.setWeb(&web);
  app.setSettings(&settings);
  app.setObjects(&objects_);
  run.setHooks(&hooks_);
}

Engine::~Engine() {
  app.setSettings(nullptr);
  app.setObjects(nullptr);
}

bool Engine::saveSheetPicture() {
  std::string path = app.options.picturePath;
  if (!path.empty() && path[0] != '/') path = joinPath(app.programFolder(), path);
  if (picture_ && picture_->saveJpeg(path)) return true;
  app.ui().message("「SaveJPG.dll」ファイルが見つかりませんでした。のでシステムフォルダに「SaveJPG.dll」をコピーします。", "",
                   Icon::None, Buttons::Ok);
  // There is no library to copy here; the second attempt is a plain retry.
  if (picture_ && picture_->saveJpeg(path)) return true;
  app.ui().message("「SaveJPG.dll」ファイルを使用しようとしましたがエラーが発生したため\n計測は停止されました", "計測エラー",
                   Icon::Error, Buttons::Ok);
  return false;
}

bool EngineHooks::prepareLogger() { return engine_.logger.prepare(engine_.app); }
bool EngineHooks::saveSheetPicture() { return engine_.saveSheetPicture(); }
void EngineHooks::appendLogRow() { engine_.logger.append(engine_.app); }
void EngineHooks::closeLogger() { engine_.logger.close(); }

}  // namespace vantor
