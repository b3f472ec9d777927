/*
 * Writes rows in PostgreSQL's COPY text format. timestampText() renders a microsecond time in UTC,
 * numberOf() decides whether a value goes into the numeric column, and appendCopyField() escapes
 * text and repairs invalid UTF-8. appendCopyValue() starts with a tab and ends with a newline, so
 * it completes a row whose earlier fields are already in `out`.
 */
#include "copy_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vantor::historian {

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  // Shifts the epoch to a year that starts on 1 March, so the leap day falls at the end of the
  // year. Example: z = 0 becomes 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving
  // 1970-01-01.
  z += 719468;
  // Floor division, so negative days fall into the previous 400-year era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yy + (m <= 2));
}

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 if none.
std::size_t utf8Length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  // The ranges exclude overlong forms (C0, C1, E0 below A0, F0 below 90), surrogates (ED above 9F)
  // and code points above U+10FFFF (F4 above 8F, F5 and up).
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return 0;
  // A sequence cut off at the end of the text also counts as invalid.
  if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (b(i) < 0x80 || b(i) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string timestampText(std::int64_t us) {
  std::int64_t secs = us / 1'000'000, frac = us % 1'000'000;
  // Floors negative times: -1 us gives secs -1 and frac 999999, then 1969-12-31 23:59:59.999999.
  if (frac < 0) {
    frac += 1'000'000;
    --secs;
  }
  std::int64_t days = secs / 86400, rest = secs % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  // The "+00" suffix marks the time as UTC for timestamptz.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d.%06d+00", y, m, d, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), static_cast<int>(frac));
  return buf;
}

bool numberOf(std::string_view t, double& v) {
  if (t.empty()) return false;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must parse and be finite: "1.5" qualifies, while "1.5 ", "+1", "inf", "nan" and
  // "" do not.
  return ec == std::errc() && end == t.data() + t.size() && std::isfinite(v);
}

void appendCopyField(std::string& out, std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    // Plain runs go in whole.
    std::size_t j = i;
    while (j < t.size()) {
      const unsigned char c = static_cast<unsigned char>(t[j]);
      if (c == '\\' || c == '\t' || c == '\n' || c == '\r' || c == 0 || c >= 0x80) break;
      ++j;
    }
    out.append(t.data() + i, j - i);
    i = j;
    if (i >= t.size()) break;
    const char c = t[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\0':
        // COPY text cannot carry a NUL byte, so each NUL becomes a space.
        out += ' ';
        ++i;
        continue;
      default: break;
    }
    const std::size_t n = utf8Length(t.substr(i));
    if (n == 0) {
      // Each invalid byte becomes U+FFFD on its own, so a lone 0xFF becomes EF BF BD; the
      // connection's UTF-8 encoding would otherwise make the server reject the row.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(t.data() + i, n);
      i += n;
    }
  }
}

void appendCopyValue(std::string& out, std::string_view time, std::string_view value) {
  out += '\t';
  out += time;
  out += '\t';
  double v;
  if (numberOf(value, v)) {
    char number[32];
    // to_chars writes the shortest text that reads back as the same double.
    auto r = std::to_chars(number, number + sizeof number, v);
    out.append(number, r.ptr);
    // A number fills the value column and leaves the text column NULL (\N); other values do the
    // opposite.
    out += "\t\\N\n";
  } else {
    out += "\\N\t";
    appendCopyField(out, value);
    out += '\n';
  }
}

}  // namespace vantor::historian
