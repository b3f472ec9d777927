/*
 * Reads and writes the alarm section of the settings file. parseSection splits each line at its
 * first '=' and reads either the sound switch or a condition line of five comma fields followed by
 * the name, collecting a reason for every rejected line. sectionLines and settingsText write the
 * same form, with numberText producing deadbands that readDeadband accepts back.
 */
#include "vantor/alarm/settings_section.h"

#include <charconv>
#include <cmath>
#include <set>

namespace vantor::alarm {

namespace {

// Only spaces and tabs are trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool readDelay(std::string_view t, int& out) {
  t = trim(t);
  // At most seven digits keeps v inside int before the range check; no sign is accepted, so "-1"
  // fails.
  if (t.empty() || t.size() > 7) return false;
  int v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > kMaxDelay) return false;
  out = v;
  return true;
}

bool readDeadband(std::string_view t, double& out) {
  t = trim(t);
  double v = 0;
  // chars_format::fixed takes no exponent, so "1e3" stops at 'e' and fails the end check;
  // numberText never writes one.
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v) || v < 0) return false;
  // "-0" passes v < 0 and is stored as 0.
  out = v == 0 ? 0 : v;  // no "-0"
  return true;
}

// "<key>=<value>": the key without case of ASCII letters, as the profile reads keys.
bool splitKey(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = trim(line.substr(0, eq));
  // Only the first '=' splits, so the value may itself contain '='.
  value = line.substr(eq + 1);
  return true;
}

// Why a condition line cannot be read, or "".
std::string readConditionLine(std::string_view value, Settings& s, std::string& name) {
  // Only the first five commas split fields and the rest is the name, so "中,0,0,0,0,a,b" names the
  // condition "a,b".
  std::string_view fields[5];
  std::size_t at = 0;
  for (auto& f : fields) {
    const std::size_t comma = value.find(',', at);
    if (comma == std::string_view::npos) return "項目が足りません（優先度,不感帯,オン遅延,オフ遅延,復帰メール,条件名）";
    f = value.substr(at, comma - at);
    at = comma + 1;
  }
  name = std::string(value.substr(at));
  if (name.empty()) return "条件名がありません";
  const std::string_view p = trim(fields[0]);
  if (p == priorityText(Priority::High)) s.priority = Priority::High;
  else if (p == priorityText(Priority::Medium)) s.priority = Priority::Medium;
  else if (p == priorityText(Priority::Low)) s.priority = Priority::Low;
  else return "優先度は 高、中、低 のいずれかです";
  if (!readDeadband(fields[1], s.deadband)) return "不感帯は 0 以上の数値です";
  if (!readDelay(fields[2], s.onDelay) || !readDelay(fields[3], s.offDelay))
    return "遅延は 0～" + std::to_string(kMaxDelay) + " の整数（計測回数）です";
  const std::string_view m = trim(fields[4]);
  if (m != "0" && m != "1") return "復帰メールは 0 か 1 です";
  s.returnMail = m == "1";
  return "";
}

}  // namespace

std::string numberText(double v) {
  // The largest double takes 309 digits in fixed notation.
  char buf[400];
  // Fixed notation gives the shortest digits that read back the same value: 0.1 gives "0.1" and
  // 1e20 gives "100000000000000000000".
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : "0";
}

Config parseSection(const std::vector<std::string>& lines, std::vector<SectionProblem>* problems) {
  Config c;
  auto bad = [&](const std::string& line, std::string why) {
    if (problems) problems->push_back({line, std::move(why)});
  };
  for (const std::string& line : lines) {
    std::string_view key, value;
    // Blank lines are skipped without a problem.
    if (trim(line).empty()) continue;
    if (!splitKey(line, key, value)) {
      bad(line, "「キー=値」の形ではありません");
      continue;
    }
    if (key == kSoundKey) {
      const std::string_view v = trim(value);
      if (v == "0" || v == "1") c.sound = v == "1";
      else bad(line, "警報音は 0 か 1 です");
    } else if (key == kConditionKey) {
      Settings s;
      std::string name;
      std::string why = readConditionLine(value, s, name);
      // operator[] overwrites, so a later line for the same name wins.
      if (why.empty()) c.byCondition[name] = s;
      else bad(line, std::move(why));
    } else {
      bad(line, "知らないキーです");
    }
  }
  return c;
}

std::string settingsText(const Settings& s, std::string_view condition) {
  return std::string(priorityText(s.priority)) + "," + numberText(s.deadband) + "," + std::to_string(s.onDelay) + "," +
         std::to_string(s.offDelay) + "," + (s.returnMail ? "1" : "0") + "," + std::string(condition);
}

std::vector<std::string> sectionLines(const Config& config, const std::vector<std::string>& conditionNames) {
  std::vector<std::string> out;
  // The set holds views into conditionNames, valid for this call, and drops repeated names.
  std::set<std::string_view> done;
  for (const std::string& name : conditionNames) {
    if (name.empty() || !done.insert(name).second) continue;
    const Settings& s = config.settingsOf(name);
    // A name with a line end could not be read back as one line.
    if (s.isDefault() || name.find_first_of("\r\n") != std::string::npos) continue;
    out.push_back(std::string(kConditionKey) + "=" + settingsText(s, name));
  }
  // The sound line and then the head are inserted at the front, giving head, sound, then condition
  // lines; with the sound off and only default settings nothing is written, not even the head.
  if (config.sound) out.insert(out.begin(), std::string(kSoundKey) + "=1");
  if (!out.empty()) out.insert(out.begin(), "[" + std::string(kAlarmSection) + "]");
  return out;
}

std::string problemsMessage(const std::vector<SectionProblem>& problems) {
  std::string m =
      "設定ファイルの[" + std::string(kAlarmSection) + "]に読めない行があったため、その行を読み込みませんでした。";
  constexpr std::size_t kNamed = 5;
  // Only the first five problems are named; with seven, the other two are summed up as "ほか 2 行".
  for (std::size_t i = 0; i < problems.size() && i < kNamed; ++i)
    m += "\r\n" + problems[i].line + "：" + problems[i].why;
  if (problems.size() > kNamed) m += "\r\nほか " + std::to_string(problems.size() - kNamed) + " 行";
  return m;
}

}  // namespace vantor::alarm
