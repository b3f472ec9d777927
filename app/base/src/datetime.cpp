/*
 * Converts between calendar dates, day counts from 1970-01-01 and the serial date counted from
 * 1899-12-30, and formats date-time texts with snprintf. toSerial and fromSerial both go through
 * daysFromCivil and civilFromDays and shift by kSerialEpoch, so the serial form follows the
 * proleptic Gregorian calendar. The time of day is kept apart as a fraction whose sign follows the
 * day count.
 */
#include "vantor/base/datetime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace vantor {

// H. Hinnant's algorithms.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March so the leap day falls at the end of the year; January and
  // February belong to the previous year, so 2024-02-29 is computed with y = 2023.
  y -= m <= 2;
  // Floor division for negative years: y = -1 gives era -1, not 0, so yoe stays within 0..399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: m=3, d=1 gives (153*0+2)/5+0 = 0, and m=1, d=1 gives (153*10+2)/5
  // = 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, so daysFromCivil(1970, 1, 1) is 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Undoes the March-based year: a month of 1 or 2 belongs to the following calendar year.
  y = static_cast<int>(yy + (m <= 2));
}

namespace {

// Computed once at static initialisation; both serial conversions shift by it.
const long long kSerialEpoch = daysFromCivil(1899, 12, 30);

}  // namespace

DateTime localNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's tm instead of a shared static one, so concurrent callers do not
  // overwrite each other.
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string formatSlash(const DateTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

std::string formatJapanese(const DateTime& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d年%02d月%02d日 %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buf;
}

std::string defaultDateTimeText(const DateTime& t) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

bool isValidDate(int y, int m, int d) {
  // Years outside 100..9999 are rejected, although the day-count functions accept any year.
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap rule: 1900 is not a leap year, 2000 is.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int max = mdays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= max;
}

double toSerial(const DateTime& t) {
  double days = static_cast<double>(
      daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) - kSerialEpoch);
  double frac = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
  // Before the epoch the fraction is subtracted: 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
  return days >= 0 ? days + frac : days - frac;
}

DateTime fromSerial(double serial) {
  double whole = std::trunc(serial);
  // fabs keeps the fraction positive for negative serials, matching toSerial: -1.25 gives whole -1
  // and frac 0.25, so 06:00 on 1899-12-29.
  double frac = std::fabs(serial - whole);
  long long secs = std::llround(frac * 86400.0);
  // Rounding to whole seconds can reach 86400 (for example 0.999999 of a day), so a whole day is
  // carried away from zero.
  if (secs >= 86400) {
    secs -= 86400;
    whole += serial >= 0 ? 1 : -1;
  }
  DateTime t;
  civilFromDays(static_cast<long long>(whole) + kSerialEpoch, t.year, t.month, t.day);
  t.hour = static_cast<int>(secs / 3600);
  t.minute = static_cast<int>(secs / 60 % 60);
  t.second = static_cast<int>(secs % 60);
  return t;
}

}  // namespace vantor
