/*
 * Builds typed script values and converts between them. The checked constructors return a Result
 * carrying a Value or an error code, and the Value factories turn that code into a thrown
 * ScriptError. The as* converters report failure as a nonzero return code, and the to* wrappers
 * throw that code instead. Dates go both ways: dateText formats a serial, and parseDateText uses a
 * Cursor to read an optional date part and an optional time part, then adds the time of day to the
 * serial as a fraction.
 */
#include "vantor/script/value.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "vantor/base/datetime.h"
#include "vantor/base/vbconv.h"

namespace vantor::script {

Result checkedSingle(double x) {
  // The range test runs on the double before it is narrowed, so 1e39 fails with overflow instead
  // of becoming float infinity; NaN and infinities fail too.
  if (!std::isfinite(x) || std::fabs(x) > std::numeric_limits<float>::max()) return Result::failure(kErrOverflow);
  Value v;
  v.type = Type::Single;
  // The round trip through float stores only values a Single can hold: 0.1 is kept as
  // 0.100000001490116.
  v.d = static_cast<double>(static_cast<float>(x));
  return v;
}

Result checkedDouble(double x) {
  if (!std::isfinite(x)) return Result::failure(kErrOverflow);
  Value v;
  v.type = Type::Double;
  // -0.0 compares equal to 0, so negative zero is stored as +0.0.
  v.d = x == 0 ? 0.0 : x;
  return v;
}

Result checkedDate(double serial) {
  // Both bounds are strict, so a serial must lie above kMinDateSerial - 1 and below
  // kMaxDateSerial.
  if (!std::isfinite(serial) || serial <= kMinDateSerial - 1 || serial >= kMaxDateSerial)
    return Result::failure(kErrOverflow);
  Value v;
  v.type = Type::Date;
  v.d = serial;
  return v;
}

Result checkedString(std::string text) {
  if (text.size() > kMaxStringBytes) return Result::failure(kErrOutOfStringSpace);
  Value v;
  v.type = Type::String;
  v.s = std::move(text);
  return v;
}

namespace {
Value valueOrThrow(Result r) {
  if (r.failed()) throw ScriptError{r.error};
  return std::move(r.value);
}
}  // namespace

Value Value::single(double x) { return valueOrThrow(checkedSingle(x)); }
Value Value::dbl(double x) { return valueOrThrow(checkedDouble(x)); }
Value Value::date(double serial) { return valueOrThrow(checkedDate(serial)); }
Value Value::string(std::string text) { return valueOrThrow(checkedString(std::move(text))); }

// Picks the narrowest type that holds n: 100 gives Integer, 40000 gives Long and 3000000000 gives
// Double.
Value wholeNumber(long long n) {
  if (n >= -32768 && n <= 32767) return Value::integer(static_cast<std::int32_t>(n));
  if (n >= INT32_MIN && n <= INT32_MAX) return Value::longValue(static_cast<std::int32_t>(n));
  return Value::dbl(static_cast<double>(n));
}

bool textToNumber(std::string_view text, double& out) {
  const auto n = readNumber(text, NumberForm::Whole);
  // out is left untouched when the text does not read as a whole number form.
  if (n) out = *n;
  return n.has_value();
}

int asDouble(const Value& v, double& out) {
  switch (v.type) {
    // Empty reads as 0 and Null is an error. Numeric types copy their field, and strings must
    // parse to a finite number or give a type mismatch.
    case Type::Empty: out = 0; return 0;
    case Type::Null: return kErrInvalidUseOfNull;
    case Type::Boolean:
    case Type::Integer:
    case Type::Long: out = v.i; return 0;
    case Type::Single:
    case Type::Double:
    case Type::Date: out = v.d; return 0;
    case Type::String: {
      double x;
      if (!textToNumber(v.s, x) || !std::isfinite(x)) return kErrTypeMismatch;
      out = x;
      return 0;
    }
  }
  // Reached only for a type outside the enumerated cases.
  out = 0;
  return 0;
}

int asLongRounded(const Value& v, std::int32_t& out) {
  // Integer-typed values are copied as they are, with no trip through double.
  if (v.type == Type::Boolean || v.type == Type::Integer || v.type == Type::Long) {
    out = v.i;
    return 0;
  }
  double x;
  if (int e = asDouble(v, x)) return e;
  double r = std::nearbyint(x);  // the default rounding mode sends halves to even
  // 2147483647.4 rounds into range, while 2147483647.6 rounds to 2147483648 and overflows. The
  // negated test also fails on NaN.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return kErrOverflow;
  out = static_cast<std::int32_t>(r);
  return 0;
}

int asText(const Value& v, std::string& out) {
  switch (v.type) {
    case Type::Empty: out.clear(); return 0;
    case Type::Null: return kErrInvalidUseOfNull;
    // Booleans print as True or False, whole numbers in plain decimal, and the float and date
    // types through their own formatters.
    case Type::Boolean: out = v.i ? "True" : "False"; return 0;
    case Type::Integer:
    case Type::Long: out = std::to_string(v.i); return 0;
    case Type::Single: out = singleToText(v.d); return 0;
    case Type::Double: out = doubleToText(v.d); return 0;
    case Type::Date: out = dateText(v.d); return 0;
    case Type::String: out = v.s; return 0;
  }
  out.clear();
  return 0;
}

// These wrappers throw the error code that the matching as* converter returned.
double toDouble(const Value& v) {
  double x;
  if (int e = asDouble(v, x)) throw ScriptError{e};
  return x;
}

std::int32_t toLongRounded(const Value& v) {
  std::int32_t n;
  if (int e = asLongRounded(v, n)) throw ScriptError{e};
  return n;
}

std::string toText(const Value& v) {
  std::string s;
  if (int e = asText(v, s)) throw ScriptError{e};
  return s;
}

namespace {
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k], y = b[k];
    // Case folding covers ASCII A-Z only; every other byte is compared as it is.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
}  // namespace

bool toBool(const Value& v) {
  if (v.type == Type::String) {
    std::string_view t = trimBlanks(v.s);
    if (equalsNoCase(t, "true")) return true;
    if (equalsNoCase(t, "false")) return false;
  }
  return toDouble(v) != 0;
}

double toDateSerial(const Value& v) {
  switch (v.type) {
    case Type::Null: throw ScriptError{kErrInvalidUseOfNull};
    case Type::String: {
      double serial;
      if (!parseDateText(v.s, false, serial)) throw ScriptError{kErrTypeMismatch};
      return serial;
    }
    // Going through Value::date makes numbers outside the date range throw overflow.
    default: return Value::date(toDouble(v)).d;
  }
}

std::string dateText(double serial) {
  DateTime t = fromSerial(serial);
  char buf[48];
  // Day zero (1899/12/30) shows the time only; midnight shows the date only.
  if (t.year == 1899 && t.month == 12 && t.day == 30) {
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", t.hour, t.minute, t.second);
    return buf;
  }
  // A value with a date and a zero time prints the date alone, such as 2024/05/06.
  if (!t.hour && !t.minute && !t.second) {
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", t.year, t.month, t.day);
    return buf;
  }
  return defaultDateTimeText(t);
}

namespace {

struct Cursor {
  std::string_view s;
  std::size_t p = 0;
  bool done() const { return p >= s.size(); }
  void blanks() {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t')) ++p;
  }
  // Digits; false when none. `len` gets the digit count.
  bool number(int& out, int& len) {
    std::size_t b = p;
    long long v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      v = v * 10 + (s[p] - '0');
      // The cap keeps v within int. A digit run above 1000000 fails the number.
      if (v > 1000000) return false;
      ++p;
    }
    len = static_cast<int>(p - b);
    out = static_cast<int>(v);
    return len > 0;
  }
  bool literal(std::string_view w) {
    if (s.substr(p, w.size()) == w) {
      p += w.size();
      return true;
    }
    return false;
  }
  bool literalNoCase(std::string_view w) {
    if (p + w.size() <= s.size() && equalsNoCase(s.substr(p, w.size()), w)) {
      p += w.size();
      return true;
    }
    return false;
  }
};

int fullYear(int y, int digits) {
  if (digits > 2) return y;
  // Two-digit years pivot at 30: 29 gives 2029 and 30 gives 1930. Years with three or more digits
  // are kept as written.
  return y < 30 ? 2000 + y : 1900 + y;
}

// Date part: a/b/c with '/', '-' or '.', or y年m月d日. Leaves the cursor after it.
bool parseDatePart(Cursor& c, bool monthFirst, int& y, int& m, int& d) {
  // Every failure path below restores the cursor to this position.
  std::size_t start = c.p;
  int a, b, e, la, lb, le;
  if (!c.number(a, la)) return false;
  if (c.literal("年")) {
    if (!c.number(b, lb) || !c.literal("月") || !c.number(e, le) || !c.literal("日")) {
      c.p = start;
      return false;
    }
    y = fullYear(a, la), m = b, d = e;
    return true;
  }
  if (c.done()) {
    c.p = start;
    return false;
  }
  char sep = c.s[c.p];
  if (sep != '/' && sep != '-' && sep != '.') {
    c.p = start;
    return false;
  }
  ++c.p;
  if (!c.number(b, lb) || c.done() || c.s[c.p] != sep) {
    c.p = start;
    return false;
  }
  ++c.p;
  if (!c.number(e, le)) {
    c.p = start;
    return false;
  }
  // A first part longer than two digits is the year (2024/5/6). Short parts are y/m/d unless
  // monthFirst is set. With a long last part, 5/6/2024 reads as month 5, day 6, year 2024.
  if (la > 2 || (la <= 2 && le <= 2 && !monthFirst)) {
    y = fullYear(a, la), m = b, d = e;
  } else {
    m = a, d = b, y = fullYear(e, le);
  }
  return true;
}

bool parseTimePart(Cursor& c, int& h, int& mi, int& se) {
  std::size_t start = c.p;
  int l;
  bool pm = false, am = false;
  if (c.literal("午前")) am = true;
  else if (c.literal("午後")) pm = true;
  c.blanks();
  if (!c.number(h, l)) {
    c.p = start;
    return false;
  }
  se = 0;
  if (c.literal("時")) {
    if (!c.number(mi, l) || !c.literal("分")) {
      c.p = start;
      return false;
    }
    std::size_t back = c.p;
    // Seconds are optional in the kanji form, so a partial match is backed out to just after 分.
    if (!(c.number(se, l) && c.literal("秒"))) c.p = back, se = 0;
  } else {
    if (!c.literal(":") || !c.number(mi, l)) {
      c.p = start;
      return false;
    }
    // Once a second colon is read, seconds must follow it.
    if (c.literal(":") && !c.number(se, l)) {
      c.p = start;
      return false;
    }
  }
  c.blanks();
  if (!am && !pm) {
    if (c.literalNoCase("am") || c.literalNoCase("a")) am = true;
    else if (c.literalNoCase("pm") || c.literalNoCase("p")) pm = true;
  }
  if (am || pm) {
    // A 12-hour marker requires hours 1 to 12: 12 AM becomes 0, 1 PM becomes 13 and 12 PM stays
    // 12.
    if (h < 1 || h > 12) return false;
    if (am && h == 12) h = 0;
    if (pm && h != 12) h += 12;
  }
  // The digit counts are never negative, so only the upper bounds need checking.
  return h < 24 && mi < 60 && se < 60;
}

}  // namespace

bool parseDateText(std::string_view text, bool monthFirst, double& serial) {
  Cursor c{text};
  c.blanks();
  int y = 0, m = 0, d = 0, h = 0, mi = 0, se = 0;
  bool hasDate = parseDatePart(c, monthFirst, y, m, d);
  c.blanks();
  bool hasTime = false;
  if (!c.done()) {
    hasTime = parseTimePart(c, h, mi, se);
    // Any trailing text that does not parse as a time rejects the whole string.
    if (!hasTime) return false;
    c.blanks();
  }
  // Text with neither a date nor a time, such as text of blanks only, is rejected.
  if (!c.done() || (!hasDate && !hasTime)) return false;
  double s = 0;
  if (hasDate) {
    if (!isValidDate(y, m, d)) return false;
    s = toSerial(DateTime{y, m, d, 0, 0, 0});
  }
  // The time is a fraction of a day: 18:00:00 gives 64800 / 86400 = 0.75.
  double frac = (h * 3600.0 + mi * 60.0 + se) / 86400.0;
  // For negative date serials the time is subtracted, so serial -1 at 06:00 becomes -1.25.
  serial = s >= 0 ? s + frac : s - frac;
  return true;
}

}  // namespace vantor::script
