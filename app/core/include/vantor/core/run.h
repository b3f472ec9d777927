#pragma once
// The measurement run: start, the measurement timer's ticks, the shared stop
// operation, stop, the clock timer and "再表示".
#include <cstdint>
#include <optional>
#include <string>

#include "vantor/core/options.h"
#include "vantor/core/run_state.h"

namespace vantor {

class App;
class Acquisition;

// The repeating measurement timer (Timer1), driven by the views' event loop.
class Timer {
 public:
  virtual ~Timer() = default;
  // Starts (or restarts) firing every `intervalMs`; an interval of 0 or less
  // never fires, as a timer with no interval stays silent.
  virtual void start(std::int64_t intervalMs) = 0;
  virtual void stop() = 0;
};

// The work that follows a due measurement, filled in by the logger, the
// sheet image and the mail notification. None of them ends the run itself:
// they report a failure, and the run decides.
class RunHooks {
 public:
  virtual ~RunHooks() = default;
  // Prepares the logger at the start of a run; false when it failed, after
  // telling the user. The start then ends the run.
  virtual bool prepareLogger() = 0;
  // Saves the sheet picture; false when it failed, after telling the user.
  // The run then ends once the tick's remaining steps are done.
  virtual bool saveSheetPicture() = 0;
  virtual void appendLogRow() = 0;
  virtual void checkMail() = 0;
  virtual void closeLogger() = 0;
  // After every due measurement, whatever the switches: the alarms.
  virtual void checkAlarms() {}
  // After every due measurement, whether or not the data log is on (the
  // central historian).
  virtual void measured() {}
};

// A run without logger, picture or mail: every step succeeds doing nothing.
class NoRunHooks : public RunHooks {
 public:
  bool prepareLogger() override { return true; }
  bool saveSheetPicture() override { return true; }
  void appendLogRow() override {}
  void checkMail() override {}
  void closeLogger() override {}
};

// Refresh times that a run accepts, in seconds: a shorter interval leaves
// no room for a measurement and its log row between two ticks, and a day is
// the longest wait that is still plainly meant (and fits every timer).
inline constexpr double kMinRefreshSeconds = 0.1;
inline constexpr double kMaxRefreshSeconds = 86400;
// The refusal of a start whose refresh time lies outside those bounds (the
// number of the text: "", "0", "-1", "NaN", "1e308", "abc", ...).
inline constexpr const char* kBadRefreshMessage =
    "リフレッシュタイムが正しく設定されていないため計測を開始できませんでした\n"
    "リフレッシュタイムは0.1秒以上86400秒（24時間）以下の数値で設定してください";
// True when a run can measure with this refresh time (the leading number of
// its text).
bool refreshTimeUsable(double seconds);

class MeasurementRun {
 public:
  // The acquisition reports its cycles to this run's state until the run is gone.
  MeasurementRun(App& app, Acquisition& acquisition, Timer& timer);
  ~MeasurementRun();
  MeasurementRun(const MeasurementRun&) = delete;
  MeasurementRun& operator=(const MeasurementRun&) = delete;

  void setHooks(RunHooks* hooks);

  // Menu "開始". Refused with a message, before anything changes, when the
  // item table is empty or the refresh time is not usable.
  void start();
  // Timer1. Returns true when the tick was due and measured. Due ticks keep
  // to a grid of the timer's interval that starts at the first tick: a tick
  // is due when it comes no earlier than half an interval before the next
  // point, so a timer firing a little early or late never skips one. A tick
  // late by a whole interval or more starts a new grid there, so missed
  // points are dropped, not caught up. A tick that arrives while another one
  // runs (from the event-loop yields of its cycle or inside one of its
  // message boxes) does nothing.
  bool tick();
  // Shared by every way a run ends: disables the timer, ends a running
  // cycle at its next read, closes the logger, puts the menus back to idle.
  void stopOperation();
  // The end of the run asked for by a part that met an error that makes
  // further measuring pointless: the stop operation runs at once, or, when
  // a tick is in progress, after that tick's remaining steps.
  void requestStop();
  void stopRun();  // menu "停止"
  // Menu "計測画面を保存": saves the sheet picture; when that fails the run
  // ends as requestStop() says. No tick starts while it runs.
  void savePicture();
  void clockTick();  // Timer3
  void reView();     // menu "再表示"

  bool timerEnabled() const { return timerEnabled_; }
  std::int64_t intervalMs() const { return intervalMs_; }
  // Timer1's tag: the next measurement time "yyyy/mm/dd hh:nn:ss" ("0" before).
  const std::string& nextTimeTag() const { return tag_; }
  double refreshSeconds() const;
  // What runs now: a tick, a cycle, both or nothing.
  const RunState& state() const { return state_; }

 private:
  std::string nextTime();

  App& app_;
  Acquisition& acquisition_;
  Timer& timer_;
  NoRunHooks noHooks_;
  RunHooks* hooks_ = &noHooks_;
  NumberText refreshText_;
  // ms counter at the next point of the due grid; empty until the first tick
  std::optional<std::int64_t> nextDue_;
  RunState state_;
  bool timerEnabled_ = false;
  std::int64_t intervalMs_ = 500;
  std::string tag_ = "0";
};

}  // namespace vantor
