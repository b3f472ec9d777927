/*
 * Engine builds the program's parts around one App, connects them, and passes the run's hooks
 * (EngineHooks) on to the logger, notifier, historian and alarms. Alarm settings are kept as text
 * lines in app.options.alarmLines. Each change parses them, edits the parsed config and writes
 * them back, and syncAlarms reconfigures the alarm set only when those lines or the shown
 * conditions changed. Transitions are written to the journal before the event log and the
 * callbacks. Return mails are queued by checkAlarms and sent one at a time under the notifier's
 * pitch rule.
 */
#include "vantor/engine/engine.h"

#include "vantor/alarm/return_mail.h"
#include "vantor/alarm/settings_section.h"
#include "vantor/base/textfile.h"

namespace vantor {

namespace {

// The sender given (the caller keeps it), else the program's own.
std::shared_ptr<MailSender> senderFor(MailSender* given, std::shared_ptr<PostwickSender> own) {
  // An empty owner makes a non-owning shared pointer, so the caller must keep the sender alive as
  // long as the notifier uses it.
  if (given) return std::shared_ptr<MailSender>(std::shared_ptr<MailSender>(), given);
  return own;
}

}  // namespace

Engine::Engine(const Folders& folders, Ui& ui, Clock& clock, Timer& timer, MailSender* sender)
    : app(folders.program, ui, clock, folders.log),
      script(clock),
      acquisition({app.items, app.options, app.toolBox, app.ui(), app, app.views()}),
      run(app, acquisition, timer),
      settings(app),
      historian({app.items, app.options.historian, app.programFolder(), app.ui(), app}),
      mailSender(std::make_shared<PostwickSender>(folders.library, defaultSystemFolder())),
      notifier({app.items, app.options, app.options.mailNotify, app.measuring, app.programFolder(), app.ui(),
                app.clock(), app, app.views()},
               senderFor(sender, mailSender)),
      conditionEditor(
          {app.options.mailConditions, app.options.mailConditionNames, app.items, app.programFolder(), app.ui()},
          notifier),
      objects_(sheet.objects),
      hooks_(*this) {
  // The parts built above get their links to one another only here, after all of them exist.
  acquisition.setBoard(&board);
  acquisition.setScript(&script);
  acquisition.setWeb(&web);
  app.setSettings(&settings);
  settings.setReadOnlyFolder(folders.readOnly);
  app.setObjects(&objects_);
  run.setHooks(&hooks_);
  acquisition.setCycleListener([this] {
    // The first cycle of a run comes before the run's timer is started.
    trend.cycle(app.items, app.clock(), app.measuring && !run.timerEnabled());
  });
  notifier.setStopOperation([this] { run.stopOperation(); });
}

// These pointers lead to members of this Engine, so app is left holding none of them once they are
// destroyed.
Engine::~Engine() {
  app.setSettings(nullptr);
  app.setObjects(nullptr);
}

bool Engine::saveSheetPicture() {
  std::string path = app.options.picturePath;
  // A path not starting with '/' is taken from the program folder; for example "pic.jpg" becomes
  // joinPath(programFolder, "pic.jpg"). An empty path stays empty.
  if (!path.empty() && path[0] != '/') path = joinPath(app.programFolder(), path);
  // With no picture set, both attempts fail and the user sees both messages before false is
  // returned.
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
  // Clears any earlier lost-row text before the new run's log is prepared.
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
void EngineHooks::checkAlarms() { engine_.checkAlarms(); }

// --- Alarms ------------------------------------------------------------------

namespace {

// The return mails kept while the pitch holds them back.
constexpr std::size_t kMaxWaitingReturnMails = 100;

std::vector<std::string> shownConditions(const Options& o) {
  // Only conditions that also have a name count; with 5 conditions and 3 names, the first 3
  // conditions.
  const std::size_t shown = std::min(o.mailConditions.size(), o.mailConditionNames.size());
  return {o.mailConditions.begin(), o.mailConditions.begin() + static_cast<std::ptrdiff_t>(shown)};
}

}  // namespace

alarm::Config Engine::alarmConfig() const { return alarm::parseSection(app.options.alarmLines); }

void Engine::storeAlarmConfig(const alarm::Config& config) {
  std::vector<std::string> names;
  for (const auto& [name, settings] : config.byCondition) names.push_back(name);
  std::vector<std::string> lines = alarm::sectionLines(config, names);
  if (!lines.empty()) lines.erase(lines.begin());
  app.options.alarmLines = std::move(lines);
  syncAlarms();
}

alarm::Settings Engine::alarmSettingsOf(const std::string& condition) const {
  return alarmConfig().settingsOf(condition);
}

void Engine::setAlarmSettings(const std::string& condition, const alarm::Settings& settings) {
  alarm::Config c = alarmConfig();
  // Default settings are erased rather than stored, so the lines hold only conditions that differ
  // from the default.
  if (settings.isDefault()) c.byCondition.erase(condition);
  else c.byCondition[condition] = settings;
  storeAlarmConfig(c);
}

bool Engine::alarmSound() const { return alarmConfig().sound; }

void Engine::setAlarmSound(bool on) {
  alarm::Config c = alarmConfig();
  c.sound = on;
  storeAlarmConfig(c);
}

void Engine::syncAlarms() {
  const Options& o = app.options;
  const std::size_t shown = std::min(o.mailConditions.size(), o.mailConditionNames.size());
  // Reconfiguring is skipped when the lines, the number of shown conditions and those conditions
  // all match the last sync.
  if (alarmsConfigured_ && alarmLines_ == o.alarmLines && alarmConditions_.size() == shown &&
      std::equal(alarmConditions_.begin(), alarmConditions_.end(), o.mailConditions.begin()))
    return;
  alarmConditions_ = shownConditions(o);
  alarmLines_ = o.alarmLines;
  alarmsConfigured_ = true;
  recordAlarms(alarms.configure(alarmConditions_, alarmConfig(), alarm::stampNow()));
  if (onAlarmsChanged) onAlarmsChanged();
}

alarm::Journal* Engine::alarmJournal() {
  // The journal is opened on first need, beside the event log (or in "." when that path has no
  // folder). A failed open is retried on every call but logged only when its error text changes,
  // so a lasting failure is logged once.
  if (!journal_) {
    std::string folder = folderOf(app.eventLog().path());
    std::string error;
    journal_ = alarm::Journal::open(joinPath(folder.empty() ? "." : folder, alarm::kJournalFileName), error);
    if (!journal_ && error != journalError_) {
      journalError_ = error;
      app.logEvent(app.nowText() + ":警報の記録を開けませんでした(" + error + ")");
    }
  }
  return journal_.get();
}

void Engine::recordAlarms(const std::vector<alarm::Transition>& transitions) {
  if (transitions.empty()) return;
  // The journal first: a transition in the event log is always in the journal.
  alarm::Journal* journal = alarmJournal();
  std::string error;
  // Without a journal the transitions still go to the event log and the callbacks.
  if (journal && !journal->append(transitions, error))
    app.logEvent(app.nowText() + ":警報の記録を書き込めませんでした(" + error + ")");
  for (const alarm::Transition& t : transitions) {
    app.logEvent(app.nowText() + alarm::eventText(t));
    if (onAlarmTransition) onAlarmTransition(t);
  }
  if (onAlarmsChanged) onAlarmsChanged();
}

void Engine::checkAlarms() {
  syncAlarms();
  const auto transitions = alarms.evaluate(app.items, alarm::stampNow());
  for (const std::string& note : alarms.takeNotes()) app.logEvent(app.nowText() + note);
  recordAlarms(transitions);
  // takeReturnMails empties the alarms' list on every call. Mails are kept only while notification
  // mail is on and fewer than 100 wait; the rest are dropped.
  for (alarm::ReturnMail& m : alarms.takeReturnMails())
    if (app.options.mailNotify == 1 && returnMails_.size() < kMaxWaitingReturnMails)
      returnMails_.push_back(std::move(m));
  sendReturnMails();
}

// One at a time, under the pitch rule of the raise mail; a mail whose
// template is missing is dropped, said once per subject.
void Engine::sendReturnMails() {
  // With notification mail off, waiting return mails are discarded.
  if (app.options.mailNotify != 1) {
    returnMails_.clear();
    return;
  }
  while (!returnMails_.empty()) {
    const alarm::ReturnMail& m = returnMails_.front();
    const auto content = alarm::readReturnTemplate(app.programFolder(), m.subject);
    if (!content) {
      // insert(...).second is true only the first time a subject is seen, so each missing template
      // is logged once for the Engine's life.
      if (notedReturnTemplates_.insert(m.subject).second)
        app.logEvent(app.nowText() + ":復帰メールのメッセージファイル「" + m.subject +
                     std::string(alarm::kReturnTemplateEnding) + "」が無いため、送信しませんでした");
      returnMails_.erase(returnMails_.begin());
      continue;
    }
    // A mail the pitch holds back stays at the front and the loop ends, so mails keep their order
    // for the next checkAlarms.
    if (!notifier.sendUnderPitch(alarm::returnSubject(m.subject), substitute(*content, app.items))) return;
    returnMails_.erase(returnMails_.begin());
  }
}

void Engine::acknowledgeAlarm(std::size_t index, const std::string& comment) {
  // Syncing first makes the index refer to the current alarm configuration.
  syncAlarms();
  recordAlarms(alarms.acknowledge(index, alarm::osUserName(), comment, alarm::stampNow()));
}

void Engine::acknowledgeAllAlarms(const std::string& comment) {
  syncAlarms();
  recordAlarms(alarms.acknowledgeAll(alarm::osUserName(), comment, alarm::stampNow()));
}
void EngineHooks::measured() { engine_.historian.measured(); }

}  // namespace vantor
