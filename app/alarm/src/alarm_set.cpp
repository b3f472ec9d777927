/*
 * Keeps one alarm per condition line and steps each through its Machine. configure() rebuilds the
 * list from the condition lines and the config, carrying state over by name and occurrence and
 * ending, with a transition, every non-normal alarm whose condition is gone. evaluate() looks up
 * each alarm's item, compares its numeric value and turns each change of state into a Transition
 * through change(), which also stamps the alarm and bumps the revision; acknowledge() does the
 * same for the user. Notes and return mails collect in member vectors until takeNotes() and
 * takeReturnMails() empty them.
 */
#include "vantor/alarm/alarm_set.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unordered_map>

#include "vantor/base/vbconv.h"
#include "vantor/core/item_table.h"

namespace vantor::alarm {

// The sign is printed on its own and the magnitude split into hours and minutes, so -330 minutes
// prints "-05:30" and 540 prints "+09:00".
std::string Stamp::text() const {
  char buf[64];
  const int off = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d.%03d%c%02d:%02d", local.year, local.month, local.day,
                local.hour, local.minute, local.second, millisecond, utcOffsetMinutes < 0 ? '-' : '+', off / 60,
                off % 60);
  return buf;
}

Stamp stampAt(std::int64_t unixMs) {
  Stamp s;
  s.unixMs = unixMs;
  std::int64_t secs = unixMs / 1000;
  int ms = static_cast<int>(unixMs % 1000);
  // Integer division truncates toward zero, so before 1970 the remainder is negative: -1 ms first
  // gives second 0 and ms -1, corrected here to second -1 and millisecond 999.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  s.local = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  s.millisecond = ms;
  s.utcOffsetMinutes = static_cast<int>(tm.tm_gmtoff / 60);
  return s;
}

Stamp stampNow() {
  using namespace std::chrono;
  return stampAt(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Conditions without an entry share one function-local default, so the returned reference stays
// valid after the call.
const Settings& Config::settingsOf(std::string_view condition) const {
  static const Settings defaults;
  auto it = byCondition.find(condition);
  return it == byCondition.end() ? defaults : it->second;
}

std::string eventText(const Transition& t) {
  // Acknowledgement and removal are tested first because an acknowledgement can end in 発生・確認済,
  // which is active, and a removal always ends in 正常; only measurements are named by whether they
  // raise or return.
  const char* head = t.cause == Cause::Acknowledgement ? ":警報確認("
                     : t.cause == Cause::Removal       ? ":警報解除("
                     : isActive(t.to)                  ? ":警報発生("
                                                       : ":警報復帰(";
  std::string s = head + t.condition + "," + t.item + "," + t.value + "," + std::string(stateText(t.from)) + "→" +
                  std::string(stateText(t.to));
  if (t.cause == Cause::Acknowledgement) s += "," + t.user + "," + t.comment;
  return s + ")";
}

std::string osUserName() {
  for (const char* var : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(var); v && *v) return v;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return "";
}

std::string consoleText(const Transition& t) { return t.time.text() + " " + eventText(t).substr(1); }

std::vector<Transition> AlarmSet::configure(const std::vector<std::string>& conditionLines, const Config& config,
                                            const Stamp& now) {
  // The old alarms by (name, occurrence of that name).
  std::map<std::pair<std::string, int>, std::size_t> old;
  {
    std::unordered_map<std::string, int> seen;
    for (std::size_t i = 0; i < alarms_.size(); ++i)
      old.emplace(std::make_pair(alarms_[i].condition, seen[alarms_[i].condition]++), i);
  }
  std::vector<bool> kept(alarms_.size(), false);
  std::vector<Alarm> next;
  std::vector<Compiled> compiled;
  next.reserve(conditionLines.size());
  compiled.reserve(conditionLines.size());
  std::unordered_map<std::string, int> seen;
  for (const std::string& line : conditionLines) {
    const MailCondition c = MailCondition::parse(line);
    Alarm a;
    // Counting the new lines the same way pairs the n-th line of a name with the n-th old alarm of
    // that name; an unmatched line starts as a fresh 正常 alarm.
    if (auto it = old.find({c.name, seen[c.name]++}); it != old.end()) {
      a = alarms_[it->second];
      kept[it->second] = true;
      // Another item: what was measured before says nothing now.
      if (a.item != c.item) a.value.clear();
    }
    a.condition = c.name;
    a.item = c.item;
    a.subject = c.subject;
    // Settings are always retaken from the new config, so a carried-over alarm keeps its state and
    // counters but follows the new delays and deadband.
    a.settings = config.settingsOf(c.name);
    Compiled k;
    k.comparison = comparisonOf(c.comparison);
    const std::optional<double> reference = readNumber(c.reference, NumberForm::Whole);
    k.referenceOk = reference.has_value();
    k.reference = reference.value_or(0);
    next.push_back(std::move(a));
    compiled.push_back(k);
  }
  std::vector<Transition> out;
  // Removal transitions are made on the old alarms before the list is replaced, so each records
  // the old state and value; alarms already 正常 end without one.
  for (std::size_t i = 0; i < alarms_.size(); ++i) {
    if (kept[i] || alarms_[i].state() == State::Normal) continue;
    Transition t = change(alarms_[i], State::Normal, now);
    t.cause = Cause::Removal;
    t.comment = kRemovedComment;
    out.push_back(std::move(t));
  }
  alarms_ = std::move(next);
  compiled_ = std::move(compiled);
  config_ = config;
  // The fresh Compiled entries hold item -1, and clearing the table pointer makes the next
  // evaluate() look every item up again.
  itemsTable_ = nullptr;
  ++revision_;
  return out;
}

Transition AlarmSet::change(Alarm& a, State to, const Stamp& now) {
  Transition t;
  t.time = now;
  t.condition = a.condition;
  t.item = a.item;
  t.value = a.value;
  t.from = a.machine.state;
  t.to = to;
  a.machine.state = to;
  a.since = now;
  a.everChanged = true;
  ++revision_;
  return t;
}

std::vector<Transition> AlarmSet::evaluate(const ItemTable& items, const Stamp& now) {
  std::vector<Transition> out;
  // Item indices are looked up again only when another table is passed or its names revision
  // moved.
  if (itemsTable_ != &items || itemsFor_ != items.namesRevision()) {
    for (std::size_t i = 0; i < alarms_.size(); ++i) compiled_[i].item = items.find(alarms_[i].item);
    itemsTable_ = &items;
    itemsFor_ = items.namesRevision();
  }
  for (std::size_t i = 0; i < alarms_.size(); ++i) {
    Compiled& k = compiled_[i];
    // A missing item or unreadable reference skips the alarm entirely: its state, counters and
    // shown value stay as they were.
    if (k.item < 0 || !k.referenceOk) continue;
    Alarm& a = alarms_[i];
    const std::string& text = items[k.item].value();
    if (a.value != text) a.value = text;
    const std::optional<double> number = items.number(k.item).whole;
    if (!number) {
      if (!k.notedNonNumber) {
        k.notedNonNumber = true;
        notes_.push_back(":警報「" + a.condition + "」の計測項目「" + a.item + "」の値「" + text +
                         "」が数値ではないため、警報の状態を変えませんでした");
      }
      continue;
    }
    k.notedNonNumber = false;
    const double value = *number;
    const bool holds = conditionHolds(k.comparison, k.reference, value);
    // cleared is asked only when the condition does not hold. With 以上, reference 10 and deadband
    // 2, a value of 9 neither holds nor clears, so an active alarm stays active and its off-count
    // restarts; 8 clears.
    const bool cleared = holds ? false : clearedBy(k.comparison, k.reference, value, a.settings.deadband);
    const State before = a.machine.state;
    // measure() runs on a copy so the old state is still in place when change() records it as the
    // from-state; only the counters are copied back here.
    Machine m = a.machine;
    const State after = m.measure(holds, cleared, a.settings);
    a.machine.onCount = m.onCount;
    a.machine.offCount = m.offCount;
    if (after == before) continue;
    if (isActive(after)) a.raisedValue = text;
    out.push_back(change(a, after, now));
    // A return mail is queued on any move out of active, to 復帰・未確認 or 正常, when the settings ask
    // for one.
    if (!isActive(after) && a.settings.returnMail) returnMails_.push_back({a.condition, a.subject});
  }
  return out;
}

std::vector<Transition> AlarmSet::acknowledge(std::size_t index, const std::string& user, const std::string& comment,
                                              const Stamp& now) {
  std::vector<Transition> out;
  if (index >= alarms_.size()) return out;
  Alarm& a = alarms_[index];
  // acknowledge() is tried on a copy; only a real change goes through change(), so acknowledging a
  // 正常 or 発生・確認済 alarm gives no transition.
  Machine m = a.machine;
  const State after = m.acknowledge();
  if (after == a.machine.state) return out;
  Transition t = change(a, after, now);
  t.cause = Cause::Acknowledgement;
  t.user = user;
  t.comment = comment;
  out.push_back(std::move(t));
  return out;
}

std::vector<Transition> AlarmSet::acknowledgeAll(const std::string& user, const std::string& comment,
                                                 const Stamp& now) {
  std::vector<Transition> out;
  for (std::size_t i = 0; i < alarms_.size(); ++i)
    for (Transition& t : acknowledge(i, user, comment, now)) out.push_back(std::move(t));
  return out;
}

int AlarmSet::unacknowledged() const {
  int n = 0;
  for (const Alarm& a : alarms_) n += isUnacked(a.state());
  return n;
}

std::vector<std::string> AlarmSet::takeNotes() { return std::exchange(notes_, {}); }
std::vector<ReturnMail> AlarmSet::takeReturnMails() { return std::exchange(returnMails_, {}); }

}  // namespace vantor::alarm
