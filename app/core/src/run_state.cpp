/*
 * Tracks whether a tick, a cycle, or a cycle inside a tick is running, refuses a second tick or
 * cycle over it, and records a stop asked for during a tick.
 */
#include "vantor/core/run_state.h"

namespace vantor {

bool RunState::beginTick() {
  if (step_ != Step::Idle) return false;
  step_ = Step::Tick;
  stopAfterTick_ = false;
  return true;
}

void RunState::endTick() {
  if (step_ == Step::Tick) step_ = Step::Idle;
}

bool RunState::beginCycle() {
  if (step_ == Step::Idle) step_ = Step::Cycle;
  else if (step_ == Step::Tick) step_ = Step::TickCycle;
  else return false;
  cancelled_ = false;
  return true;
}

void RunState::endCycle() {
  if (step_ == Step::Cycle) step_ = Step::Idle;
  else if (step_ == Step::TickCycle) step_ = Step::Tick;
  cancelled_ = false;
}

bool RunState::requestStop() {
  // Outside a tick the caller stops at once.
  if (!inTick()) return true;
  stopAfterTick_ = true;
  return false;
}

}  // namespace vantor
