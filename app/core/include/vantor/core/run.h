#pragma once
// The measurement run: start, the measurement timer's ticks, the shared stop
// operation, stop, the clock timer and "再表示".
#include <cstdint>
#include <optional>
#include <string>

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
// sheet image and the mail notification.
class RunHooks {
 public:
  virtual ~RunHooks() = default;
  // Prepares the logger at the start of a run; false when it failed, in
  // which case it has already reported it and run the stop operation.
  virtual bool prepareLogger() { return true; }
  virtual void saveSheetPicture() {}
  virtual void appendLogRow() {}
  virtual void checkMail() {}
  virtual void closeLogger() {}
};

class MeasurementRun {
 public:
  MeasurementRun(App& app, Acquisition& acquisition, Timer& timer);

  void setHooks(RunHooks* hooks);

  void start();          // menu "開始"
  // Timer1. Returns true when the tick was due and measured.
  bool tick();
  void stopOperation();  // shared: the stop menu, the image writer, the logger, ...
  void stopRun();        // menu "停止"
  void clockTick();      // Timer3
  void reView();         // menu "再表示"

  bool timerEnabled() const { return timerEnabled_; }
  std::int64_t intervalMs() const { return intervalMs_; }
  // Timer1's tag: the next measurement time "yyyy/mm/dd hh:nn:ss" ("0" before).
  const std::string& nextTimeTag() const { return tag_; }
  double refreshSeconds() const;

 private:
  std::string nextTime();

  App& app_;
  Acquisition& acquisition_;
  Timer& timer_;
  RunHooks noHooks_;
  RunHooks* hooks_ = &noHooks_;
  std::string refreshText_;
  std::optional<std::int64_t> reference_;  // ms counter at the last due tick
  bool timerEnabled_ = false;
  std::int64_t intervalMs_ = 500;
  std::string tag_ = "0";
};

}  // namespace vantor
