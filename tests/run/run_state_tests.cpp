#include <gtest/gtest.h>

#include "vantor/core/run_state.h"

using vantor::RunState;
using Step = RunState::Step;

namespace {

RunState at(Step step) {
  RunState s;
  if (step == Step::Tick || step == Step::TickCycle) s.beginTick();
  if (step == Step::Cycle || step == Step::TickCycle) s.beginCycle();
  EXPECT_EQ(s.step(), step);
  return s;
}

enum class Event { BeginTick, EndTick, BeginCycle, EndCycle, RequestStop };

bool apply(RunState& s, Event e) {
  switch (e) {
    case Event::BeginTick: return s.beginTick();
    case Event::EndTick: s.endTick(); return true;
    case Event::BeginCycle: return s.beginCycle();
    case Event::EndCycle: s.endCycle(); return true;
    case Event::RequestStop: return s.requestStop();
  }
  return false;
}

}  // namespace

// Every step against every event: whether it is taken (for requestStop:
// whether the stop runs now) and the step after it.
TEST(RunState, Table) {
  struct Case {
    Step from;
    Event event;
    bool result;
    Step to;
  } cases[] = {
      {Step::Idle, Event::BeginTick, true, Step::Tick},
      {Step::Idle, Event::BeginCycle, true, Step::Cycle},
      {Step::Idle, Event::RequestStop, true, Step::Idle},
      {Step::Idle, Event::EndTick, true, Step::Idle},
      {Step::Idle, Event::EndCycle, true, Step::Idle},
      {Step::Cycle, Event::BeginTick, false, Step::Cycle},
      {Step::Cycle, Event::BeginCycle, false, Step::Cycle},
      {Step::Cycle, Event::EndCycle, true, Step::Idle},
      {Step::Cycle, Event::RequestStop, true, Step::Cycle},
      {Step::Cycle, Event::EndTick, true, Step::Cycle},
      {Step::Tick, Event::BeginTick, false, Step::Tick},
      {Step::Tick, Event::BeginCycle, true, Step::TickCycle},
      {Step::Tick, Event::EndTick, true, Step::Idle},
      {Step::Tick, Event::RequestStop, false, Step::Tick},
      {Step::Tick, Event::EndCycle, true, Step::Tick},
      {Step::TickCycle, Event::BeginTick, false, Step::TickCycle},
      {Step::TickCycle, Event::BeginCycle, false, Step::TickCycle},
      {Step::TickCycle, Event::EndCycle, true, Step::Tick},
      {Step::TickCycle, Event::RequestStop, false, Step::TickCycle},
      {Step::TickCycle, Event::EndTick, true, Step::TickCycle},
  };
  for (const auto& c : cases) {
    RunState s = at(c.from);
    EXPECT_EQ(apply(s, c.event), c.result) << int(c.from) << "/" << int(c.event);
    EXPECT_EQ(s.step(), c.to) << int(c.from) << "/" << int(c.event);
    EXPECT_EQ(s.stopAfterTick(), c.event == Event::RequestStop && !c.result) << int(c.from);
  }
}

// A cancel marks only a running cycle, and the mark goes with the cycle; a
// stop put off to the end of a tick is forgotten by the next tick.
TEST(RunState, CancelAndPutOffStop) {
  RunState s;
  s.cancelCycle();
  EXPECT_FALSE(s.cancelled());
  ASSERT_TRUE(s.beginTick());
  ASSERT_TRUE(s.beginCycle());
  s.cancelCycle();
  EXPECT_TRUE(s.cancelled());
  EXPECT_FALSE(s.requestStop());
  s.endCycle();
  EXPECT_FALSE(s.cancelled());
  EXPECT_TRUE(s.stopAfterTick());
  s.endTick();
  ASSERT_TRUE(s.beginTick());
  EXPECT_FALSE(s.stopAfterTick());
  // A new cycle starts unmarked.
  ASSERT_TRUE(s.beginCycle());
  EXPECT_FALSE(s.cancelled());
}
