#pragma once
// Everything of the program except its windows.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "vantor/alarm/alarm_set.h"
#include "vantor/alarm/journal.h"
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
  void checkAlarms() override;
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

  // The alarms of the mail conditions, evaluated after every due
  // measurement; every transition goes into the journal (committed first),
  // then the event log, then to onAlarmTransition.
  alarm::AlarmSet alarms;
  // Called for each transition once it is recorded (headless: standard
  // error), and after any change of the alarms (the windows).
  std::function<void(const alarm::Transition&)> onAlarmTransition;
  std::function<void()> onAlarmsChanged;

  // The alarms take the conditions and alarm settings in force (they are
  // looked at again only when either changed).
  void syncAlarms();
  // The check after a measurement: evaluate, record, return mails.
  void checkAlarms();
  // Acknowledges one alarm (an index of alarms.alarms()) or all, as the
  // user of the operating system, with an optional comment.
  void acknowledgeAlarm(std::size_t index, const std::string& comment);
  void acknowledgeAllAlarms(const std::string& comment);
  // The journal, opened at the first need: "Vantor.alarms.db" beside the
  // event log. nullptr when it cannot be opened (said in the event log).
  alarm::Journal* alarmJournal();
  // The alarm settings of a condition, and setting them (the condition
  // editor): kept in Options::alarmLines, defaults left out.
  alarm::Settings alarmSettingsOf(const std::string& condition) const;
  void setAlarmSettings(const std::string& condition, const alarm::Settings& settings);
  bool alarmSound() const;
  void setAlarmSound(bool on);

  void setPicture(SheetPicture* picture) { picture_ = picture; }
  // Saves the sheet picture to "画像の保存先" (a relative path is taken
  // from the program's folder); on failure shows the two messages and
  // returns false. Ending the run is the caller's part (MeasurementRun).
  bool saveSheetPicture();

 private:
  StoreObjects objects_;
  EngineHooks hooks_;
  SheetPicture* picture_ = nullptr;

  void recordAlarms(const std::vector<alarm::Transition>& transitions);
  void sendReturnMails();
  alarm::Config alarmConfig() const;
  void storeAlarmConfig(const alarm::Config& config);
  std::vector<std::string> alarmConditions_, alarmLines_;  // what the alarms were configured with
  bool alarmsConfigured_ = false;
  std::unique_ptr<alarm::Journal> journal_;
  std::string journalError_;
  std::vector<alarm::ReturnMail> returnMails_;  // waiting for the pitch
  std::set<std::string> notedReturnTemplates_;
};

}  // namespace vantor
