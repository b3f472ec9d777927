/*
 * Runs measurements on a timer. start() checks the items and the refresh time, runs a first
 * acquisition cycle, then starts the timer; each tick() runs a cycle once the due time has come,
 * followed by the picture, log-row, mail and alarm hooks. The RunState lent to the acquisition
 * keeps ticks and cycles from nesting inside each other's event loops. It also holds back a stop
 * asked for during a tick until the tick ends, and stopOperation() is the common way out.
 */
#include "vantor/core/run.h"

#include <cmath>

#include "vantor/base/cp932.h"
#include "vantor/base/datetime.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/acquisition.h"
#include "vantor/core/app.h"

namespace vantor {

MeasurementRun::MeasurementRun(App& app, Acquisition& acquisition, Timer& timer)
    : app_(app), acquisition_(acquisition), timer_(timer) {
  // The acquisition keeps a pointer to state_ until the destructor withdraws it.
  acquisition_.useState(&state_);
}

MeasurementRun::~MeasurementRun() { acquisition_.useState(nullptr); }

// A null argument falls back to noHooks_, so hooks_ is never null.
void MeasurementRun::setHooks(RunHooks* hooks) { hooks_ = hooks ? hooks : &noHooks_; }

double MeasurementRun::refreshSeconds() const { return refreshText_.leading(); }

std::string MeasurementRun::nextTime() {
  // Rounded half-even to whole seconds and added as a fraction of a day: 2.5 s adds 2 s, 3.5 s
  // adds 4 s.
  double secs = roundHalfEven(refreshSeconds(), 0);
  return formatSlash(fromSerial(toSerial(app_.clock().now()) + secs / 86400.0));
}

bool refreshTimeUsable(double seconds) {
  return std::isfinite(seconds) && seconds >= kMinRefreshSeconds && seconds <= kMaxRefreshSeconds;
}

void MeasurementRun::start() {
  if (app_.items.empty()) {
    app_.ui().message("計測項目が設定されていないため計測を停止しました", "計測エラー", Icon::Information, Buttons::Ok);
    return;
  }
  const NumberText refresh = app_.options.refreshTime;
  if (!refreshTimeUsable(refresh.leading())) {
    app_.ui().message(kBadRefreshMessage, "計測エラー", Icon::Information, Buttons::Ok);
    return;
  }
  ViewState& v = app_.view;
  v.toolBox = v.mousePosition = v.textTool = v.lineTool = v.boxTool = v.valueIn = false;
  app_.toolBoxView().hideToolBox();
  app_.measuring = true;
  app_.mainView().statusChanged();
  app_.showState();
  if (app_.options.logData == 1 && !hooks_->prepareLogger()) {
    stopOperation();
    return;
  }
  acquisition_.runCycle();
  // The stop command may have come during the first measurement's yields.
  if (!app_.measuring) return;
  nextDue_.reset();
  refreshText_ = refresh;
  intervalMs_ = static_cast<std::int64_t>(roundHalfEven(refreshSeconds() * 1000.0, 0));
  tag_ = "0";
  timerEnabled_ = true;
  timer_.start(intervalMs_);
  app_.setStatusPanel(0, "計測中");
  app_.toolBoxView().hideToolBox();
  tag_ = nextTime();
}

bool MeasurementRun::tick() {
  // Message boxes and the cycle's yields run nested event loops in which
  // Timer1 fires again; a cycle of "再表示" may be waiting in a yield too.
  if (!state_.beginTick()) return false;
  struct Leave {
    RunState& state;
    ~Leave() { state.endTick(); }
  } leave{state_};

  const std::int64_t now = app_.clock().uptimeMs();
  // A fresh run puts its first due time one interval ahead, so the first tick only schedules: with
  // interval 1000, a tick at 5000 gives due 6000, and that tick is skipped because 5000 is earlier
  // than 5500.
  if (!nextDue_) nextDue_ = now + intervalMs_;

  const std::string& p1 = app_.status.panel[0];
  // Each tick adds a dot; "計測中" plus eight dots is 11 characters, and the next tick starts over.
  if (p1.empty() || utf8Length(p1) == 11) app_.setStatusPanel(0, "計測中");
  else app_.setStatusPanel(0, p1 + "･");

  if (!app_.measuring) stopOperation();

  if (now < *nextDue_ - intervalMs_ / 2) return false;
  // More than one interval late reschedules from now instead of catching up: with due 7000 and
  // interval 1000, now 8200 gives 9200, while now 7100 gives 8000.
  if (now - *nextDue_ >= intervalMs_) nextDue_ = now + intervalMs_;
  else *nextDue_ += intervalMs_;

  // A stop during the cycle ends the tick with it: no picture, row or mail
  // for values that were only partly read.
  if (!acquisition_.runCycle()) {
    if (state_.stopAfterTick() && app_.measuring) stopOperation();
    return false;
  }
  // Inside the tick this stop only takes effect at the end of the tick.
  if (app_.options.savePicture == 1 && !hooks_->saveSheetPicture()) state_.requestStop();
  if (app_.options.logData == 1) hooks_->appendLogRow();
  hooks_->measured();
  if (app_.options.mailNotify == 1) hooks_->checkMail();
  hooks_->checkAlarms();
  tag_ = nextTime();
  app_.setStatusPanel(1, app_.view.nextTimeVisible ? "次回計測時刻： " + tag_ : std::string());
  app_.logEvent(app_.nowText() + ":計測中");
  if (state_.stopAfterTick()) stopOperation();
  return true;
}

// The timer is stopped before the acquisition is cancelled and the logger closed.
void MeasurementRun::stopOperation() {
  timerEnabled_ = false;
  timer_.stop();
  acquisition_.cancel();
  if (app_.options.logData == 1) hooks_->closeLogger();
  app_.measuring = false;
  app_.mainView().statusChanged();
}

// Inside a tick the stop is deferred to the tick's end; otherwise it happens now.
void MeasurementRun::requestStop() {
  if (state_.requestStop()) stopOperation();
}

void MeasurementRun::savePicture() {
  if (state_.inTick()) {
    if (!hooks_->saveSheetPicture()) requestStop();
    return;
  }
  // No tick starts inside the messages of a failing save either (nor while
  // a cycle that the save interrupted runs).
  const bool asTick = state_.beginTick();
  const bool saved = hooks_->saveSheetPicture();
  if (asTick) state_.endTick();
  if (!saved) stopOperation();
}

void MeasurementRun::stopRun() {
  stopOperation();
  app_.setStatusPanel(0, "計測停止");
  app_.setStatusPanel(1, "");
  if (app_.view.toolBox) app_.toolBoxView().showToolBox(app_.options.toolBoxOnTop == 1);
}

void MeasurementRun::clockTick() { app_.setStatusPanel(2, "現在時刻：" + formatJapanese(app_.clock().now())); }

void MeasurementRun::reView() { acquisition_.runCycle(); }

}  // namespace vantor
