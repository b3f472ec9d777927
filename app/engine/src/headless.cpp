#include "vantor/engine/headless.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>

#include "vantor/engine/console_ui.h"
#include "vantor/engine/engine.h"

namespace vantor {

const char* const kHeadlessUsage =
    "usage: vantor --headless FILE [--cycles N] [--print] [--save OUT] [--log-format sqlite|csv]\n";

namespace {

std::atomic<bool> gStop{false};
// How long the end of a run waits for the historian to take the last values.
constexpr int kHistorianFinishMs = 10'000;
extern "C" void onSignal(int) { gStop = true; }

// Timer1 for a loop without an event loop: remembers when it fires next.
class LoopTimer final : public Timer {
 public:
  using ms = std::chrono::milliseconds;
  void start(std::int64_t intervalMs) override {
    interval_ = intervalMs;
    active_ = intervalMs > 0;
    next_ = std::chrono::steady_clock::now() + ms(intervalMs);
  }
  void stop() override { active_ = false; }
  bool active() const { return active_; }
  // Runs between the naps of wait() (at least every 100 ms).
  void setIdle(std::function<void()> idle) { idle_ = std::move(idle); }
  // Waits until the timer fires or a signal arrives; false on a signal.
  bool wait() {
    while (!gStop) {
      if (idle_) idle_();
      auto now = std::chrono::steady_clock::now();
      if (active_ && now >= next_) {
        next_ += ms(interval_);
        if (next_ < now) next_ = now + ms(interval_);  // no burst after a long cycle
        return true;
      }
      auto left = active_ ? next_ - now : std::chrono::steady_clock::duration(ms(100));
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, ms(100)));
    }
    return false;
  }

 private:
  std::int64_t interval_ = 0;
  bool active_ = false;
  std::chrono::steady_clock::time_point next_{};
  std::function<void()> idle_;
};

// A run without windows: problems go to standard error; every other window
// is the null one. Nobody sees the sheet, so it is drawn only for a picture
// that is about to be saved, and then only when something changed since.
class HeadlessViews final : public NullViews {
 public:
  HeadlessViews(Engine& e, SurfaceFor surface, std::ostream& err)
      : engine_(e), surface_(std::move(surface)), err_(err) {}
  void redraw() override { stale_ = true; }
  void drawIfStale() {
    if (!stale_ || !surface_) return;
    stale_ = false;
    size_ = engine_.app.sheet;
    if (Canvas* c = surface_(size_.width, size_.height))
      engine_.sheet.redraw(*c, engine_.app.items, engine_.app.view, nullptr);
  }
  // A problem the run goes on with is said once when it appears, and again
  // when it comes back after it had cleared. The historian's text counts the
  // values waiting: it is said when its kind (the text before ": ")
  // changes, so once per outage.
  void statusChanged() override {
    const auto& problems = engine_.app.status.problems;
    for (std::size_t i = 0; i < problems.size(); ++i) {
      const bool historian = i == static_cast<std::size_t>(Problem::Historian);
      std::string key = historian ? problems[i].substr(0, problems[i].find(": ")) : problems[i];
      if (!problems[i].empty() && key != said_[i]) err_ << App::kTitle << ": " << problems[i] << std::endl;
      said_[i] = std::move(key);
    }
  }

 private:
  Engine& engine_;
  SurfaceFor surface_;
  std::ostream& err_;
  std::array<std::string, std::tuple_size_v<decltype(StatusBar::problems)>> said_;
  SheetSize size_;
  bool stale_ = true;
};

// The sheet drawn as it stands now, then saved by `inner`.
class DrawnPicture final : public SheetPicture {
 public:
  DrawnPicture(HeadlessViews& views, SheetPicture& inner) : views_(views), inner_(inner) {}
  bool saveJpeg(const std::string& path) override {
    views_.drawIfStale();
    return inner_.saveJpeg(path);
  }

 private:
  HeadlessViews& views_;
  SheetPicture& inner_;
};

void printItems(const ItemTable& items, std::ostream& out) {
  for (const ItemRecord& item : items) {
    out << item.id() << '\t' << item.name() << '\t' << item.shortName() << '\t' << item.value() << '\n';
  }
  out.flush();
}

}  // namespace

bool parseHeadlessArgs(const std::vector<std::string>& args, HeadlessOptions& o, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    if (a == "--print") {
      o.print = true;
    } else if (a == "--cycles") {
      std::string v;
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 0) {
        error = "--cycles needs a whole number of at least 0";
        return false;
      }
      o.cycles = n;
    } else if (a == "--save") {
      if (!value(o.saveOut)) return false;
    } else if (a == "--log-format") {
      std::string v;
      if (!value(v)) return false;
      if (v == "sqlite") o.logFormat = "SQLite";
      else if (v == "csv") o.logFormat = "CSV";
      else {
        error = "--log-format is sqlite or csv";
        return false;
      }
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (o.file.empty()) {
      o.file = a;
    } else {
      error = "only one settings file";
      return false;
    }
  }
  if (o.file.empty()) {
    error = "no settings file";
    return false;
  }
  return true;
}

int runHeadless(const HeadlessOptions& o, const Folders& folders, std::ostream& out, std::ostream& err,
                SurfaceFor surface, SheetPicture* picture) {
  ConsoleUi ui(err);
  SystemClock clock;
  LoopTimer timer;
  Engine engine(folders, ui, clock, timer);
  HeadlessViews views(engine, std::move(surface), err);
  engine.app.setViews(&views);
  std::optional<DrawnPicture> drawn;
  if (picture) drawn.emplace(views, *picture);
  engine.setPicture(picture ? &*drawn : nullptr);
  // A problem the run goes on with is said once until it clears (see
  // HeadlessViews), the CSV log's warning too.
  engine.logger.setWarnEveryRow(false);
  // Every alarm transition, once in the journal and the event log; the
  // line starts with its time (problems start with the program's name).
  engine.onAlarmTransition = [&err](const alarm::Transition& t) { err << alarm::consoleText(t) << std::endl; };
  // A notification mail that has been sent is finished here, between ticks.
  timer.setIdle([&engine] {
    engine.notifier.poll();
    engine.historian.poll();
  });

  if (!engine.settings.loadFile(o.file)) return 1;
  if (!o.logFormat.empty()) engine.app.options.logFormat = o.logFormat;
  // What an earlier run left in the historian's spool goes out from now on.
  engine.historian.update();

  int status = 0;
  if (o.cycles != 0) {
    gStop = false;
    auto oldInt = std::signal(SIGINT, onSignal);
    auto oldTerm = std::signal(SIGTERM, onSignal);
    // A signal ends the cycle in progress at its next read.
    engine.acquisition.setStopFlag(&gStop);
    engine.run.start();
    if (!engine.app.measuring) {
      status = 2;
    } else {
      if (o.print) printItems(engine.app.items, out);
      long due = 0;
      while ((o.cycles < 0 || due < o.cycles) && engine.app.measuring && timer.wait()) {
        if (engine.run.tick()) {
          ++due;
          if (o.print) printItems(engine.app.items, out);
        }
      }
      // The run's last mail is waited for, so that its event-log entries
      // are written before the program ends; after a stop signal only a
      // short while (a service manager does not wait long).
      engine.notifier.finish(&gStop);
      if (engine.app.measuring) engine.run.stopOperation();
      // The historian's last values are given a while to go out; what is
      // left stays in its spool for the next start, and is said.
      engine.historian.finish(kHistorianFinishMs, &gStop);
      if (auto* sink = engine.historian.sink(); sink && sink->status().waiting > 0)
        err << App::kTitle << ": " << sink->status().waiting
            << " values wait in the historian's spool and are sent at the next start" << std::endl;
      if (engine.logger.lostRows() > 0) {
        err << App::kTitle << ": " << engine.logger.lostRows() << " rows of the data log were lost" << std::endl;
        status = 4;
      }
    }
    engine.acquisition.setStopFlag(nullptr);
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
  }
  if (!o.saveOut.empty() && !engine.settings.exportFile(o.saveOut) && status == 0) status = 3;
  engine.app.setViews(nullptr);
  return status;
}

}  // namespace vantor
