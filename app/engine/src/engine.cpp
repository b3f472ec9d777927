#include "vantor/engine/engine.h"

#include "vantor/base/textfile.h"

namespace vantor {

namespace {

// The sender given (the caller keeps it), else the program's own.
std::shared_ptr<MailSender> senderFor(MailSender* given, std::shared_ptr<PostwickSender> own) {
  if (given) return std::shared_ptr<MailSender>(std::shared_ptr<MailSender>(), given);
  return own;
}

}  // namespace

Engine::Engine(const Folders& folders, Ui& ui, Clock& clock, Timer& timer, MailSender* sender)
    : app(folders.program, ui, clock, folders.log),
      script(clock),
      acquisition(app),
      run(app, acquisition, timer),
      settings(app),
      mailSender(std::make_shared<PostwickSender>(folders.library, defaultSystemFolder())),
      notifier(app, senderFor(sender, mailSender)),
      conditionEditor(app, notifier),
      objects_(sheet.objects),
      hooks_(*this) {
  acquisition.setBoard(&board);
  acquisition.setScript(&script);
  acquisition.setWeb(&web);
  app.setSettings(&settings);
  app.setObjects(&objects_);
  run.setHooks(&hooks_);
  acquisition.setCycleListener([this] {
    // The first cycle of a run comes before the run's timer is started.
    trend.cycle(app.items, app.clock(), app.measuring && !run.timerEnabled());
  });
  notifier.setStopOperation([this] { run.stopOperation(); });
}

Engine::~Engine() {
  app.setSettings(nullptr);
  app.setObjects(nullptr);
}

bool Engine::saveSheetPicture() {
  std::string path = app.options.picturePath;
  if (!path.empty() && path[0] != '/') path = joinPath(app.programFolder(), path);
  if (picture_ && picture_->saveJpeg(path)) return true;
  app.ui().message(
      "「SaveJPG.dll」ファイルが見つかりませんでした。のでシステムフォルダに「SaveJPG.dll」をコピーします。", "",
      Icon::None, Buttons::Ok);
  // There is no library to copy here; the second attempt is a plain retry.
  if (picture_ && picture_->saveJpeg(path)) return true;
  app.ui().message("「SaveJPG.dll」ファイルを使用しようとしましたがエラーが発生したため\n計測は停止されました",
                   "計測エラー", Icon::Error, Buttons::Ok);
  return false;
}

bool EngineHooks::prepareLogger() {
  engine_.app.setProblem(Problem::DataLog, "");
  return engine_.logger.prepare(engine_.app.items, logOptions(engine_.app), engine_.app.ui());
}

bool EngineHooks::saveSheetPicture() { return engine_.saveSheetPicture(); }

void EngineHooks::appendLogRow() {
  App& app = engine_.app;
  AppendResult r = engine_.logger.append(app.items, logOptions(app), app.ui());
  // A lost row goes into the event log (when that can still be written)
  // and stays in the status bar until a row is written again.
  if (r.lost) {
    app.logEvent(app.nowText() + ":データを保存できませんでした(" + r.cause + ")");
    app.setProblem(Problem::DataLog, "データを保存できませんでした: " + r.cause);
  } else if (r.written) {
    app.setProblem(Problem::DataLog, "");
  }
}
void EngineHooks::closeLogger() { engine_.logger.close(); }
void EngineHooks::checkMail() { engine_.notifier.check(); }

}  // namespace vantor
