/*
 * Converts between calendar date-times and a double count of seconds, and turns that count into
 * display text. fromSeconds rounds to whole milliseconds before splitting into days and time of
 * day, so every formatter built on it agrees on the rounding. parseDateTime reads `yyyy/mm/dd`,
 * `yyyy-mm-dd` or the 年/月/日 form, with an optional `hh:mm[:ss[.fff]]` after it, and checks the
 * result before it becomes seconds. A Scan cursor steps through the text, and each step returns
 * false on a mismatch.
 */
#include "vantor/trend/time_text.h"

#include <cmath>
#include <cstdio>

namespace vantor::trend {

namespace {

struct Scan {
  std::string_view s;
  std::size_t p = 0;
  bool end() const { return p >= s.size(); }
  bool eat(std::string_view t) {
    if (s.substr(p, t.size()) != t) return false;
    p += t.size();
    return true;
  }
  // 1 to `maxDigits` digits.
  bool number(int& v, int maxDigits) {
    // Fails when no digit was read, or when a digit follows the last one taken. With maxDigits 4,
    // "12345" stops after 1234 and returns false. `v` is still overwritten.
    std::size_t b = p;
    v = 0;
    while (p < s.size() && p - b < static_cast<std::size_t>(maxDigits) && s[p] >= '0' && s[p] <= '9')
      v = v * 10 + (s[p++] - '0');
    return p > b && (p >= s.size() || s[p] < '0' || s[p] > '9');
  }
  void blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }
};

}  // namespace

double toSeconds(const DateTime& t) {
  return static_cast<double>(daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day))) *
             86400.0 +
         t.hour * 3600.0 + t.minute * 60.0 + t.second;
}

DateTime fromSeconds(double seconds, int* milliseconds) {
  // Whole milliseconds, so that 07:08:09.9996 shows as 07:08:10.000.
  const double totalMs = std::round(seconds * 1000.0);
  const long long ms = static_cast<long long>(totalMs);
  // Division truncates toward zero, so a negative rest is moved up by one day. For -0.5 s: ms =
  // -500, days 0, rest -500, which becomes rest 86,399,500 on day -1, i.e. 23:59:59.500 of the day
  // before.
  long long days = ms / 86'400'000;
  long long rest = ms % 86'400'000;
  if (rest < 0) {
    rest += 86'400'000;
    --days;
  }
  DateTime t;
  civilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3'600'000);
  t.minute = static_cast<int>(rest / 60'000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  if (milliseconds) *milliseconds = static_cast<int>(rest % 1000);
  return t;
}

bool parseDateTime(std::string_view text, double& seconds) {
  Scan s{text};
  s.blanks();
  DateTime t;
  t.hour = t.minute = t.second = 0;
  const std::size_t yearStart = s.p;
  // number() already rejects a fifth digit, and this length check rejects fewer than four.
  if (!s.number(t.year, 4) || s.p - yearStart != 4) return false;
  bool kanji = false;
  if (s.eat("年")) kanji = true;
  else if (!s.eat("/") && !s.eat("-")) return false;
  // The separator found after the year must appear again after the month, so "2024/01-02" fails.
  // The 年 form leaves sep as 0.
  const char sep = kanji ? 0 : text[s.p - 1];
  if (!s.number(t.month, 2)) return false;
  if (kanji ? !s.eat("月") : !s.eat(std::string_view(&sep, 1))) return false;
  if (!s.number(t.day, 2)) return false;
  if (kanji && !s.eat("日")) return false;
  if (!isValidDate(t.year, t.month, t.day)) return false;
  double fraction = 0;
  const std::size_t afterDate = s.p;
  s.blanks();
  if (!s.end()) {
    // A time must be set off from the date by blanks, or by "T" directly after a '-'-separated
    // date. A date alone is midnight.
    if (s.p == afterDate && !(sep == '-' && s.eat("T"))) return false;
    if (!s.number(t.hour, 2) || !s.eat(":") || !s.number(t.minute, 2)) return false;
    if (s.eat(":")) {
      if (!s.number(t.second, 2)) return false;
      if (s.eat(".")) {
        std::size_t b = s.p;
        double scale = 0.1;
        // Any number of fraction digits is accepted, each weighted one tenth of the one before it.
        while (!s.end() && s.s[s.p] >= '0' && s.s[s.p] <= '9') {
          fraction += (s.s[s.p++] - '0') * scale;
          scale /= 10;
        }
        if (s.p == b) return false;
      }
    }
    // Only the upper bounds need checking, because number() reads digits only.
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
    s.blanks();
    if (!s.end()) return false;
  }
  seconds = toSeconds(t) + fraction;
  return true;
}

std::string dateTimeText(double seconds, bool fraction) {
  int ms = 0;
  DateTime t = fromSeconds(seconds, &ms);
  std::string text = defaultDateTimeText(t);
  if (fraction) {
    char buf[8];
    // `ms` is 0–999, so ".%03d" writes at most four characters plus the terminator into the 8-byte
    // buffer.
    std::snprintf(buf, sizeof buf, ".%03d", ms);
    text += buf;
  }
  return text;
}

std::string japaneseText(double seconds) {
  int ms = 0;
  DateTime t = fromSeconds(seconds, &ms);
  std::string text = formatJapanese(t);
  // Unlike dateTimeText, this adds milliseconds only when they are nonzero.
  if (ms != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%03d", ms);
    text += buf;
  }
  return text;
}

std::string_view weekdayText(double seconds) {
  static constexpr std::string_view kDays[] = {"日", "月", "火", "水", "木", "金", "土"};
  long long days = static_cast<long long>(std::floor(seconds / 86400.0));
  // 1970-01-01 was a Thursday.
  long long w = (days + 4) % 7;
  // `%` keeps the sign, so for days = -5 it gives -1, which is shifted to 6.
  if (w < 0) w += 7;
  return kDays[w];
}

}  // namespace vantor::trend
