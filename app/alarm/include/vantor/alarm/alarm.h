#pragma once
// The life of one alarm. Every mail condition is an alarm: it is raised when
// the condition holds and returns when it no longer does, and someone
// acknowledges that it was seen. The states are those of the alarm
// management standards (ISA-18.2, IEC 62682):
//
//   正常            normal
//   発生・未確認    active, not yet acknowledged
//   発生・確認済    active, acknowledged
//   復帰・未確認    returned to normal before anyone acknowledged it
//
//   from \ event    raise          return           acknowledge
//   正常            発生・未確認   -                -
//   発生・未確認    -              復帰・未確認     発生・確認済
//   発生・確認済    -              正常             -
//   復帰・未確認    発生・未確認   -                正常
//
// Per alarm, optional: a deadband (once raised, the value must clear the
// reference by this much before the alarm returns), an on-delay and an
// off-delay counted in measurements (the condition must hold, or be
// cleared, at that many further consecutive measurements before the alarm
// raises or returns), a priority and a return-to-normal mail. The defaults
// make the alarm follow its condition exactly.
#include <cstdint>
#include <string_view>

#include "vantor/notify/mail.h"

namespace vantor::alarm {

enum class State : std::uint8_t { Normal, ActiveUnacked, ActiveAcked, ReturnedUnacked };
inline constexpr std::string_view kStateTexts[] = {"正常", "発生・未確認", "発生・確認済", "復帰・未確認"};
constexpr std::string_view stateText(State s) { return kStateTexts[static_cast<int>(s)]; }
constexpr bool isActive(State s) { return s == State::ActiveUnacked || s == State::ActiveAcked; }
constexpr bool isUnacked(State s) { return s == State::ActiveUnacked || s == State::ReturnedUnacked; }

enum class Priority : std::uint8_t { High, Medium, Low };
inline constexpr std::string_view kPriorityTexts[] = {"高", "中", "低"};
constexpr std::string_view priorityText(Priority p) { return kPriorityTexts[static_cast<int>(p)]; }
// The colour of a priority, 0xRRGGBB: red, amber, blue.
constexpr std::uint32_t priorityColour(Priority p) {
  return p == Priority::High ? 0xD00000u : p == Priority::Medium ? 0xE08000u : 0x2060C0u;
}

// The largest on- and off-delay, in measurements.
inline constexpr int kMaxDelay = 1'000'000;

struct Settings {
  Priority priority = Priority::Medium;
  double deadband = 0;  // >= 0, in the item's unit
  int onDelay = 0;      // measurements, 0 .. kMaxDelay
  int offDelay = 0;     // measurements, 0 .. kMaxDelay
  bool returnMail = false;

  bool isDefault() const { return *this == Settings{}; }
  friend bool operator==(const Settings&, const Settings&) = default;
};

// Whether a raised alarm's condition is cleared by the deadband: "以上"
// clears at reference - deadband or below, "以下" at reference + deadband or
// above, "同じ" when the value is further than the deadband from the
// reference. With no deadband that is exactly "the condition does not hold".
constexpr bool clearedBy(Comparison c, double reference, double value, double deadband) {
  switch (c) {
    case Comparison::Above: return value <= reference - deadband;
    case Comparison::Below: return value >= reference + deadband;
    case Comparison::Equal: return value - reference > deadband || reference - value > deadband;
    case Comparison::Never: break;
  }
  return true;
}

// The state of one alarm and its delay counters.
struct Machine {
  State state = State::Normal;
  int onCount = 0;   // consecutive measurements the condition held while not active
  int offCount = 0;  // consecutive measurements it was cleared while active

  // One measurement whose value is a number: `holds` says the condition
  // holds, `cleared` that it is cleared by the deadband. Returns the state
  // after it (the same state when nothing changed).
  State measure(bool holds, bool cleared, const Settings& s) {
    if (isActive(state)) {
      onCount = 0;
      if (!cleared) {
        offCount = 0;
      } else if (++offCount > s.offDelay) {
        offCount = 0;
        state = state == State::ActiveUnacked ? State::ReturnedUnacked : State::Normal;
      }
    } else {
      offCount = 0;
      if (!holds) {
        onCount = 0;
      } else if (++onCount > s.onDelay) {
        onCount = 0;
        state = State::ActiveUnacked;
      }
    }
    return state;
  }
  // Someone saw it: 発生・未確認 becomes 発生・確認済, 復帰・未確認 becomes
  // 正常; the other states stay.
  State acknowledge() {
    if (state == State::ActiveUnacked) state = State::ActiveAcked;
    else if (state == State::ReturnedUnacked) state = State::Normal;
    return state;
  }
};

}  // namespace vantor::alarm
