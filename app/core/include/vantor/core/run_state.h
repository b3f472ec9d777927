#pragma once
// What runs inside a measurement run. Timer1 and message boxes run nested
// event loops, so a tick, an acquisition cycle or a stop can arrive while
// another step is still under way; this one object says what may start and
// what a stop does then. The run owns it and the acquisition cycle reports
// to it.
//
//   step       beginTick   beginCycle       endCycle   requestStop
//   Idle       -> Tick     -> Cycle         -          now
//   Cycle      refused     refused          -> Idle    now
//   Tick       refused     -> TickCycle     -          after the tick
//   TickCycle  refused     refused          -> Tick    after the tick
//
// endTick takes Tick back to Idle. cancelCycle marks a running cycle to end
// at its next read; the mark goes when the cycle ends.
#include <cstdint>

namespace vantor {

class RunState {
 public:
  enum class Step : std::uint8_t {
    Idle,       // nothing runs
    Cycle,      // a cycle outside a tick: the start's first one, "再表示", "更新"
    Tick,       // a tick's steps after its cycle (picture, log row, mail), or a picture save
    TickCycle,  // the cycle of a tick
  };

  Step step() const { return step_; }
  bool inTick() const { return step_ == Step::Tick || step_ == Step::TickCycle; }
  bool cycleRunning() const { return step_ == Step::Cycle || step_ == Step::TickCycle; }

  // False, and nothing changes, where the table says "refused".
  bool beginTick();
  void endTick();
  bool beginCycle();
  void endCycle();

  // The running cycle is to end at its next read; nothing when none runs.
  void cancelCycle() {
    if (cycleRunning()) cancelled_ = true;
  }
  bool cancelled() const { return cancelled_; }

  // A part asks the run to end. True: the stop operation is to run now.
  // False: a tick is under way and its end runs it (stopAfterTick()).
  bool requestStop();
  bool stopAfterTick() const { return stopAfterTick_; }

 private:
  Step step_ = Step::Idle;
  bool cancelled_ = false;
  bool stopAfterTick_ = false;
};

}  // namespace vantor
