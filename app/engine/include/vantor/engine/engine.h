#pragma once
// Everything of the program except its windows.
#include <memory>
#include <string>

#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"
#include "vantor/core/folders.h"
#include "vantor/web/curl_web_client.h"
#include "vantor/board/modbus_board.h"
#include "vantor/core/run.h"
#include "vantor/script/vbscript_engine.h"
#include "vantor/engine/historian_feed.h"
#include "vantor/logging/data_logger.h"
#include "vantor/notify/condition_editor.h"
#include "vantor/notify/notifier.h"
#include "vantor/settings/settings_commands.h"
#include "vantor/sheet/sheet.h"
#include "vantor/trend/live_feed.h"

namespace vantor {

// The sheet's objects as the settings files see them.
class StoreObjects final : public SheetObjects {
 public:
  explicit StoreObjects(ObjectStore& store) : store_(store) {}
  std::vector<std::string> fileLines() const override { return store_.fileLines(); }
  void loadFileLines(const std::vector<std::string>& lines) override { store_.loadFileLines(lines); }

 private:
  ObjectStore& store_;
};

// Writes the sheet as drawn to a JPEG file; false when it cannot.
class SheetPicture {
 public:
  virtual ~SheetPicture() = default;
  virtual bool saveJpeg(const std::string& path) = 0;
};

// The follow-up work of a due measurement.
class EngineHooks final : public RunHooks {
 public:
  explicit EngineHooks(class Engine& engine) : engine_(engine) {}
  bool prepareLogger() override;
  bool saveSheetPicture() override;
  void appendLogRow() override;
  void closeLogger() override;
  void checkMail() override;
  void measured() override;

 private:
  Engine& engine_;
};

class Engine {
 public:
  // `sender` takes the place of the mail library's SendMail (tests); by
  // default mail goes out through the library.
  Engine(const Folders& folders, Ui& ui, Clock& clock, Timer& timer, MailSender* sender = nullptr);
  // Everything in `programFolder`, as beside a program in its build tree.
  Engine(const std::string& programFolder, Ui& ui, Clock& clock, Timer& timer, MailSender* sender = nullptr)
      : Engine(Folders::beside(programFolder), ui, clock, timer, sender) {}
  ~Engine();

  App app;
  ModbusBoardControl board;
  script::VbScriptEngine script;
  CurlWebClient web;
  Acquisition acquisition;
  MeasurementRun run;
  SettingsCommands settings;
  Sheet sheet;
  DataLogger logger;
  // The central historian (options "ヒストリアン"), beside the data log.
  HistorianFeed historian;
  // The values of the run for the trend window; off until a window turns it on.
  trend::LiveFeed trend;
  // Notification mail: the library's SendMail, the check and Send, and the
  // condition editor's commands.
  std::shared_ptr<PostwickSender> mailSender;
  Notifier notifier;
  ConditionEditor conditionEditor;

  void setPicture(SheetPicture* picture) { picture_ = picture; }
  // Saves the sheet picture to "画像の保存先" (a relative path is taken
  // from the program's folder); on failure shows the two messages and
  // returns false. Ending the run is the caller's part (MeasurementRun).
  bool saveSheetPicture();

 private:
  StoreObjects objects_;
  EngineHooks hooks_;
  SheetPicture* picture_ = nullptr;
};

}  // namespace vantor
