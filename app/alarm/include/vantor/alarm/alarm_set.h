#pragma once
// The alarms of all mail conditions: evaluated after every due measurement,
// acknowledged by the user, listed by the alarm window. Each change of
// state is a transition, handed to the caller to be kept in the journal and
// written to the event log (in that order).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vantor/alarm/alarm.h"
#include "vantor/base/datetime.h"

namespace vantor {
class ItemTable;
}

namespace vantor::alarm {

// A moment as the journal keeps it: local date and time, milliseconds and
// the local offset from UTC.
struct Stamp {
  DateTime local;
  int millisecond = 0;
  int utcOffsetMinutes = 0;
  std::int64_t unixMs = 0;
  // "yyyy/MM/dd HH:mm:ss.zzz+hh:mm"
  std::string text() const;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};
// The wall clock now.
Stamp stampNow();
// The stamp of a Unix time in milliseconds, in the local time zone.
Stamp stampAt(std::int64_t unixMs);

// The settings of every condition that has any, by condition name, and the
// sound switch of the alarm window.
struct Config {
  std::map<std::string, Settings, std::less<>> byCondition;
  bool sound = false;
  const Settings& settingsOf(std::string_view condition) const;
  friend bool operator==(const Config&, const Config&) = default;
};

struct Alarm {
  std::string condition;  // the condition's name
  std::string item;
  std::string subject;  // the condition's subject (its templates' name)
  Settings settings;
  Machine machine;
  std::string value;        // the value text of the last measurement
  std::string raisedValue;  // the value text when it was raised last
  Stamp since;              // the last change of state
  bool everChanged = false;
  State state() const { return machine.state; }
};

// What made a transition.
enum class Cause : std::uint8_t { Measurement, Acknowledgement, Removal };

struct Transition {
  Stamp time;
  Cause cause = Cause::Measurement;
  std::string condition, item, value;
  State from = State::Normal, to = State::Normal;
  std::string user, comment;  // acknowledgements only
  friend bool operator==(const Transition&, const Transition&) = default;
};

// The event-log message of a transition, without the date-time prefix:
// ":警報発生(" (raised), ":警報復帰(" (returned), ":警報確認(" (acknowledged)
// or ":警報解除(" (its condition removed) + condition + "," + item + "," +
// value + "," + from-state + "→" + to-state + ")", an acknowledgement with
// "," + user + "," + comment before the ")".
std::string eventText(const Transition& t);
// A line of standard error for a transition (headless): its time, a
// blank and the event-log message without its colon.
std::string consoleText(const Transition& t);

// The name of the user of the operating system ($USER, $LOGNAME, else the
// password database; "" when none is known).
std::string osUserName();

// A return-to-normal mail waiting to be sent.
struct ReturnMail {
  std::string condition, subject;
};

class AlarmSet {
 public:
  // The conditions shown in the condition list, as their lines, with their
  // settings. An alarm whose condition keeps its name (and its place among
  // the conditions of that name) keeps its state. The alarm of a condition
  // that is gone is ended: if it was not normal, a transition to 正常 with
  // the comment kRemovedComment is returned.
  std::vector<Transition> configure(const std::vector<std::string>& conditionLines, const Config& config,
                                    const Stamp& now);

  // After a due measurement: each alarm with its condition's comparison on
  // its item's value. A value that is not a number leaves the state as it
  // is; that is noted once (takeNotes()) until the item has a number again.
  // A condition whose item is missing, whose reference is no number or
  // whose comparison is unknown leaves its alarm as it is.
  std::vector<Transition> evaluate(const ItemTable& items, const Stamp& now);

  // Acknowledges alarm `index` (or all), with the user's name and an
  // optional comment. Only unacknowledged alarms change.
  std::vector<Transition> acknowledge(std::size_t index, const std::string& user, const std::string& comment,
                                      const Stamp& now);
  std::vector<Transition> acknowledgeAll(const std::string& user, const std::string& comment, const Stamp& now);

  const std::vector<Alarm>& alarms() const { return alarms_; }
  const Config& config() const { return config_; }
  // Alarms in 発生・未確認 or 復帰・未確認.
  int unacknowledged() const;
  // Bumped by every change of any alarm's state or of the list.
  std::uint64_t revision() const { return revision_; }

  // Event-log messages (without the date-time prefix) noted since the last call.
  std::vector<std::string> takeNotes();
  // Return-to-normal mails due since the last call, for alarms whose
  // settings ask for one.
  std::vector<ReturnMail> takeReturnMails();

 private:
  struct Compiled {
    Comparison comparison = Comparison::Never;
    bool referenceOk = false;
    double reference = 0;
    int item = -1;  // the item's index in the table, -1 when missing
    bool notedNonNumber = false;
  };
  Transition change(Alarm& a, State to, const Stamp& now);

  std::vector<Alarm> alarms_;
  std::vector<Compiled> compiled_;
  Config config_;
  std::uint64_t itemsFor_ = ~std::uint64_t{0};  // the names revision the items were found for
  const ItemTable* itemsTable_ = nullptr;
  std::uint64_t revision_ = 0;
  std::vector<std::string> notes_;
  std::vector<ReturnMail> returnMails_;
};

inline constexpr const char* kRemovedComment = "条件の削除";

}  // namespace vantor::alarm
