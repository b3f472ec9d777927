// Built-in functions.
#include "builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "vantor/base/cp932.h"
#include "vantor/base/datetime.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/ports.h"

namespace vantor::script {

namespace {

// Table that findBuiltin scans by lower-case name. Each entry pairs a name with its Fn and with
// two counts that match the function's fewest and most arguments; Mid, for example, takes 2 or 3.
// The last flag is set only on rnd, now, date and time, the calls whose results can differ between
// evaluations.
const Builtin kBuiltins[] = {
    {"abs", Fn::Abs, 1, 1, false},
    {"atn", Fn::Atn, 1, 1, false},
    {"cos", Fn::Cos, 1, 1, false},
    {"sin", Fn::Sin, 1, 1, false},
    {"tan", Fn::Tan, 1, 1, false},
    {"exp", Fn::Exp, 1, 1, false},
    {"log", Fn::Log, 1, 1, false},
    {"sqr", Fn::Sqr, 1, 1, false},
    {"int", Fn::Int, 1, 1, false},
    {"fix", Fn::Fix, 1, 1, false},
    {"round", Fn::Round, 1, 2, false},
    {"sgn", Fn::Sgn, 1, 1, false},
    {"rnd", Fn::Rnd, 0, 1, true},
    {"cint", Fn::CInt, 1, 1, false},
    {"clng", Fn::CLng, 1, 1, false},
    {"cdbl", Fn::CDbl, 1, 1, false},
    {"csng", Fn::CSng, 1, 1, false},
    {"cstr", Fn::CStr, 1, 1, false},
    {"cbool", Fn::CBool, 1, 1, false},
    {"cdate", Fn::CDate, 1, 1, false},
    {"len", Fn::Len, 1, 1, false},
    {"left", Fn::Left, 2, 2, false},
    {"right", Fn::Right, 2, 2, false},
    {"mid", Fn::Mid, 2, 3, false},
    {"instr", Fn::InStr, 2, 4, false},
    {"instrrev", Fn::InStrRev, 2, 4, false},
    {"lcase", Fn::LCase, 1, 1, false},
    {"ucase", Fn::UCase, 1, 1, false},
    {"trim", Fn::Trim, 1, 1, false},
    {"ltrim", Fn::LTrim, 1, 1, false},
    {"rtrim", Fn::RTrim, 1, 1, false},
    {"replace", Fn::Replace, 3, 6, false},
    {"space", Fn::Space, 1, 1, false},
    {"string", Fn::String, 2, 2, false},
    {"strreverse", Fn::StrReverse, 1, 1, false},
    {"strcomp", Fn::StrComp, 2, 3, false},
    {"chr", Fn::Chr, 1, 1, false},
    {"asc", Fn::Asc, 1, 1, false},
    {"hex", Fn::Hex, 1, 1, false},
    {"oct", Fn::Oct, 1, 1, false},
    {"isnumeric", Fn::IsNumeric, 1, 1, false},
    {"isempty", Fn::IsEmpty, 1, 1, false},
    {"isnull", Fn::IsNull, 1, 1, false},
    {"isdate", Fn::IsDate, 1, 1, false},
    {"typename", Fn::TypeName, 1, 1, false},
    {"vartype", Fn::VarType, 1, 1, false},
    {"now", Fn::Now, 0, 0, true},
    {"date", Fn::Date, 0, 0, true},
    {"time", Fn::Time, 0, 0, true},
    {"year", Fn::Year, 1, 1, false},
    {"month", Fn::Month, 1, 1, false},
    {"day", Fn::Day, 1, 1, false},
    {"hour", Fn::Hour, 1, 1, false},
    {"minute", Fn::Minute, 1, 1, false},
    {"second", Fn::Second, 1, 1, false},
    {"weekday", Fn::Weekday, 1, 2, false},
    {"dateadd", Fn::DateAdd, 3, 3, false},
    {"datediff", Fn::DateDiff, 3, 5, false},
    {"dateserial", Fn::DateSerial, 3, 3, false},
    {"timeserial", Fn::TimeSerial, 3, 3, false},
    {"formatnumber", Fn::FormatNumber, 1, 5, false},
};

bool isNull(const Value& v) { return v.type == Type::Null; }

// ---- text helpers (UTF-8, positions count characters) ----

std::size_t charLength(const std::string& s) { return utf8Length(s); }

// Walks forward `chars` UTF-8 characters: each step takes one lead byte, then skips continuation
// bytes (10xxxxxx). It stops at the end of the string, so byteOffset("aé", 5) is 3.
std::size_t byteOffset(const std::string& s, std::size_t chars) {
  std::size_t p = 0;
  while (chars > 0 && p < s.size()) {
    ++p;
    while (p < s.size() && (static_cast<unsigned char>(s[p]) & 0xC0) == 0x80) ++p;
    --chars;
  }
  return p;
}

// Only ASCII letters and full-width Latin letters change, and each change keeps its byte count. So
// a byte position found in a folded copy is also valid in the original, which findText, rfindText
// and replace rely on.
std::string foldCase(const std::string& s, bool upper) {
  std::string out = s;
  for (std::size_t p = 0; p < out.size(); ++p) {
    unsigned char c = static_cast<unsigned char>(out[p]);
    if (upper && c >= 'a' && c <= 'z') out[p] = static_cast<char>(c - 32);
    else if (!upper && c >= 'A' && c <= 'Z') out[p] = static_cast<char>(c + 32);
    else if (c == 0xEF && p + 2 < out.size()) {
      // Full-width Latin letters: U+FF21..FF3A (EF BC A1..BA) and U+FF41..FF5A (EF BD 81..9A).
      unsigned char b1 = static_cast<unsigned char>(out[p + 1]), b2 = static_cast<unsigned char>(out[p + 2]);
      if (upper && b1 == 0xBD && b2 >= 0x81 && b2 <= 0x9A)
        out[p + 1] = '\xBC', out[p + 2] = static_cast<char>(b2 + 0x20);
      else if (!upper && b1 == 0xBC && b2 >= 0xA1 && b2 <= 0xBA)
        out[p + 1] = '\xBD', out[p + 2] = static_cast<char>(b2 - 0x20);
      // Skips the two trailing bytes of every EF-led sequence, changed or not, so they are never
      // read as ASCII letters.
      p += 2;
    }
  }
  return out;
}

// Byte position of `what` in `in` at or after byte `from`; npos if none.
std::size_t findText(const std::string& in, const std::string& what, std::size_t from, bool text, EvalState& st) {
  // Charges the budget before searching: the haystack length, plus the needle length once per 64
  // haystack bytes. A 640-byte haystack and a 10-byte needle cost 640 + 11 × 10 = 750.
  charge(st, in.size() + (in.size() / 64 + 1) * what.size());
  // Binary compare searches as is. Text compare searches upper-cased copies, and the returned
  // position holds for the original because folding keeps lengths.
  if (!text) return in.find(what, from);
  return foldCase(in, true).find(foldCase(what, true), from);
}

// Same charge as findText. `before` is the last byte at which a match may start, as
// std::string::rfind takes it.
std::size_t rfindText(const std::string& in, const std::string& what, std::size_t before, bool text, EvalState& st) {
  charge(st, in.size() + (in.size() / 64 + 1) * what.size());
  if (!text) return in.rfind(what, before);
  return foldCase(in, true).rfind(foldCase(what, true), before);
}

Value makeString(std::string s, EvalState& st) {
  // The charge comes before Value::string, so even a string that then fails for length has been
  // counted.
  charge(st, s.size());
  return Value::string(std::move(s));
}

std::int32_t argLong(const Value& v) { return toLongRounded(v); }

// Reads the optional compare argument at `index`. Absent or 0 means binary (false) and 1 means
// text; any other rounded value fails. For example, 1.5 rounds half to even to 2 and gives
// kErrInvalidCall, while 0.5 rounds to 0.
bool compareMode(Value* args, int argc, int index) {
  if (argc <= index) return false;
  std::int32_t m = argLong(args[index]);
  if (m < 0 || m > 1) throw ScriptError{kErrInvalidCall};
  return m == 1;
}

// ---- numbers ----

// The numeric functions hand their failures back in the Result: they are
// the ones a measurement evaluates every cycle over values that can fail.

Result sameKindReal(const Value& v, double (*f)(double)) {
  // Int and Fix keep whole-number kinds as they are. Boolean becomes Integer (True stays -1) and
  // Empty becomes Integer 0. Single and Date keep their type after f. Double and String are read
  // as Double, so Int("2.7") is Double 2.
  switch (v.type) {
    case Type::Null: return Value::null();
    case Type::Empty: return Value::integer(0);
    case Type::Boolean:
    case Type::Integer: return Value::integer(v.i);
    case Type::Long: return Value::longValue(v.i);
    case Type::Single: return checkedSingle(f(v.d));
    case Type::Date: return checkedDate(f(v.d));
    default: {
      double x;
      if (int e = asDouble(v, x)) return Result::failure(e);
      return checkedDouble(f(x));
    }
  }
}

Result realFunction(const Value& v, double (*f)(double)) {
  // Null passes through, and every other argument is read as Double. Sin of an Integer therefore
  // gives a Double, and checkedDouble turns Exp(1000)'s infinity into kErrOverflow.
  if (isNull(v)) return Value::null();
  double x;
  if (int e = asDouble(v, x)) return Result::failure(e);
  return checkedDouble(f(x));
}

// Log and Sqr: Null gives Null; an argument that is `outside` kErrInvalidCall.
Result partialFunction(const Value& v, bool (*outside)(double), double (*f)(double)) {
  if (isNull(v)) return Value::null();
  double x;
  if (int e = asDouble(v, x)) return Result::failure(e);
  // The domain test runs before f, so Log(0) reports kErrInvalidCall rather than letting -infinity
  // reach checkedDouble.
  if (outside(x)) return Result::failure(kErrInvalidCall);
  return checkedDouble(f(x));
}

Result absolute(const Value& v) {
  switch (v.type) {
    case Type::Null: return Value::null();
    case Type::Empty: return Value::integer(0);
    case Type::Boolean:
    // Goes through wholeNumber, so Abs of Integer -32768 becomes Long 32768, the smallest kind
    // that holds it.
    case Type::Integer: return wholeNumber(std::llabs(static_cast<long long>(v.i)));
    // The absolute value of the lowest Long does not fit a Long, so it is returned as Double
    // 2147483648.
    case Type::Long: return v.i == INT32_MIN ? checkedDouble(2147483648.0) : Value::longValue(std::abs(v.i));
    case Type::Single: return checkedSingle(std::fabs(v.d));
    default: {
      double x;
      if (int e = asDouble(v, x)) return Result::failure(e);
      return checkedDouble(std::fabs(x));
    }
  }
}

double roundTo(double x, int places) {
  // nearbyint uses the current rounding mode, which by default rounds halves to even (2.5 → 2).
  // More than 15 places leaves x unchanged.
  if (places == 0) return std::nearbyint(x);
  if (places > 15) return x;
  return roundHalfEven(x, places);
}

std::string radixText(const Value& v, int base) {
  // Rounds to Long first. Empty, Boolean and Integer keep only their low 16 bits, so Integer -1
  // prints as "FFFF" and Long -1 as "FFFFFFFF".
  std::int32_t n = toLongRounded(v);
  std::uint32_t u = static_cast<std::uint32_t>(n);
  bool small = v.type == Type::Empty || v.type == Type::Boolean || v.type == Type::Integer;
  if (small) u &= 0xFFFF;
  char buf[16];
  std::snprintf(buf, sizeof buf, base == 16 ? "%X" : "%o", u);
  return buf;
}

std::string formatNumber(double x, int digits, bool leading, bool parens, bool group) {
  // Round half away from zero on the 15-digit decimal form.
  char buf[64];
  // Prints |x| with 15 significant digits and rounds on that digit string. In "%.14e" form,
  // characters 0..15 are the lead digit, the point and 14 digits, and the exponent starts after
  // the 'e' at index 16. For example, 1234.5 gives mant "123450000000000" and exp10 3.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
  std::string mant;
  for (char c : std::string_view(buf).substr(0, 16))
    if (c != '.') mant += c;
  int exp10 = std::atoi(buf + 17);
  // mant holds 15 digits d0 d1 ...; value = d0.d1d2... * 10^exp10
  int intDigits = exp10 + 1;  // digits before the decimal point
  std::string intPart, frac;
  // For |x| < 1, intDigits is 0 or less and intPart stays empty; integer digits past the 15th are
  // padded with '0'.
  for (int k = 0; k < intDigits; ++k) intPart += k < 15 ? mant[static_cast<std::size_t>(k)] : '0';
  // Takes one digit beyond `digits` as the rounding digit, reading positions before the first
  // digit as '0'. For 0.005 at 2 places: intDigits is -2, frac is "005", the 5 rounds up, and "00"
  // becomes "01", giving "0.01".
  for (int k = 0; k < digits + 1; ++k) {
    int idx = intDigits + k;
    frac += (idx >= 0 && idx < 15) ? mant[static_cast<std::size_t>(idx)] : '0';
  }
  bool up = frac.back() >= '5';
  frac.pop_back();
  std::string all = intPart + frac;
  if (all.empty()) all = "0";
  // Rounds half away from zero by carrying through trailing 9s, adding a leading 1 when every
  // digit carried. 9.996 at 2 places turns "999" into "1000", which prints as "10.00".
  if (up) {
    int k = static_cast<int>(all.size()) - 1;
    while (k >= 0 && all[static_cast<std::size_t>(k)] == '9') all[static_cast<std::size_t>(k--)] = '0';
    if (k < 0) all.insert(all.begin(), '1'), ++intDigits;
    else ++all[static_cast<std::size_t>(k)];
  }
  std::string ip = all.substr(0, all.size() - static_cast<std::size_t>(digits));
  std::string fp = all.substr(all.size() - static_cast<std::size_t>(digits));
  // Drops the leading zeros of the integer part. `zero` marks a result showing only zeros, so that
  // -0.001 at 2 places prints "0.00" without a sign.
  ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
  bool zero = ip.empty() && fp.find_first_not_of('0') == std::string::npos;
  // Inserts commas every three digits counted from the right: "1234567" becomes "1,234,567".
  if (group && ip.size() > 3) {
    std::string g;
    for (std::size_t k = 0; k < ip.size(); ++k) {
      if (k && (ip.size() - k) % 3 == 0) g += ',';
      g += ip[k];
    }
    ip = g;
  }
  // With leading off, 0.5 prints ".50". With 0 places, "0" is always printed.
  if (ip.empty() && (leading || digits == 0)) ip = "0";
  std::string out = ip;
  if (digits > 0) out += "." + fp;
  // With parens a negative prints as "(1.00)" instead of "-1.00".
  if (x < 0 && !zero) out = parens ? "(" + out + ")" : "-" + out;
  return out;
}

// ---- dates ----

// Serial date <-> a continuous count of days (the serial form counts the
// time of day forward even before day zero).
double toLinear(double serial) {
  // In the serial form, days before zero still count the time of day forward. For example, serial
  // -1.25 is day -1 at 06:00, which is linear -0.75. fromLinear maps -0.75 back to -1.25.
  double whole = std::trunc(serial);
  return whole + std::fabs(serial - whole);
}
double fromLinear(double x) {
  double whole = std::floor(x);
  double frac = x - whole;
  return whole >= 0 ? whole + frac : whole - frac;
}

DateTime parts(const Value& v) { return fromSerial(toDateSerial(v)); }

// Whole-day serial of the date with its time dropped, used as a continuous day count for
// differences and weekdays.
long long dayNumber(const DateTime& t) {
  return static_cast<long long>(toSerial(DateTime{t.year, t.month, t.day, 0, 0, 0}));
}

// Rounds toward negative infinity, unlike C++ division: floorDiv(-1, 7) is -1, where -1 / 7 is 0.
long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Lower-cases the interval text, so "YYYY" and "yyyy" both match.
std::string intervalOf(const Value& v) { return foldCase(toText(v), false); }

DateTime addMonths(DateTime t, long long months) {
  // Counts months from year 0 and rejects results outside years 100..9999. The day is then pulled
  // back to the last valid one, so January 31 plus one month is the end of February.
  long long m = t.year * 12LL + (t.month - 1) + months;
  if (m < 100 * 12 || m > 9999 * 12 + 11) throw ScriptError{kErrInvalidCall};
  t.year = static_cast<int>(m / 12);
  t.month = static_cast<int>(m % 12) + 1;
  while (!isValidDate(t.year, t.month, t.day)) --t.day;
  return t;
}

Value dateAdd(const Value& iv, const Value& nv, const Value& dv) {
  // A Null number or date fails with error 94 here, whereas DateDiff returns Null for Null dates.
  if (isNull(dv) || isNull(nv)) throw ScriptError{kErrInvalidUseOfNull};
  std::string in = intervalOf(iv);
  // The count is truncated toward zero (1.9 adds 1), and counts beyond 1e10 are rejected before
  // any multiplication.
  double n = std::trunc(toDouble(nv));
  if (std::fabs(n) > 1e10) throw ScriptError{kErrInvalidCall};
  double serial = toDateSerial(dv);
  DateTime t = fromSerial(serial);
  double result;
  // The time of day is kept apart while whole days change. It is then reattached by the serial
  // rule: a day before zero subtracts it, so day -2 at 06:00 becomes -2.25.
  double timeOfDay = (t.hour * 3600.0 + t.minute * 60 + t.second) / 86400.0;
  auto withDays = [&](double days) {
    double d = static_cast<double>(dayNumber(t)) + days;
    return d >= 0 ? d + timeOfDay : d - timeOfDay;
  };
  if (in == "yyyy") t = addMonths(t, static_cast<long long>(n) * 12), result = withDays(0);
  else if (in == "q") t = addMonths(t, static_cast<long long>(n) * 3), result = withDays(0);
  else if (in == "m") t = addMonths(t, static_cast<long long>(n)), result = withDays(0);
  else if (in == "y" || in == "d" || in == "w") result = withDays(n);
  else if (in == "ww") result = withDays(n * 7);
  else if (in == "h" || in == "n" || in == "s") {
    // Hours, minutes and seconds are added on the linear scale and rounded to a whole second
    // before being turned back into a serial.
    double unit = in == "h" ? 1 / 24.0 : in == "n" ? 1 / 1440.0 : 1 / 86400.0;
    double lin = toLinear(serial) + n * unit;
    lin = std::round(lin * 86400.0) / 86400.0;
    result = fromLinear(lin);
  } else {
    throw ScriptError{kErrInvalidCall};
  }
  if (!(result > kMinDateSerial - 1 && result < kMaxDateSerial)) throw ScriptError{kErrInvalidCall};
  return Value::date(result);
}

Value dateDiff(Value* args, int argc) {
  // A Null date gives Null, but an invalid interval or firstdayofweek still throws.
  if (isNull(args[1]) || isNull(args[2])) return Value::null();
  std::string in = intervalOf(args[0]);
  double s1 = toDateSerial(args[1]), s2 = toDateSerial(args[2]);
  DateTime a = fromSerial(s1), b = fromSerial(s2);
  int first = 1;
  if (argc > 3) {
    first = argLong(args[3]);
    // A firstdayofweek of 0 means 1. Only the "ww" interval uses it.
    if (first == 0) first = 1;
    if (first < 1 || first > 7) throw ScriptError{kErrInvalidCall};
  }
  long long r;
  // Year, quarter and month intervals compare calendar fields only: from December 31, 2023 to
  // January 1, 2024 is 1 year.
  if (in == "yyyy") r = b.year - a.year;
  else if (in == "q") r = (b.year * 4LL + (b.month - 1) / 3) - (a.year * 4LL + (a.month - 1) / 3);
  else if (in == "m") r = (b.year * 12LL + b.month) - (a.year * 12LL + a.month);
  else if (in == "y" || in == "d") r = dayNumber(b) - dayNumber(a);
  else if (in == "w") r = (dayNumber(b) - dayNumber(a)) / 7;
  else if (in == "ww") r = floorDiv(dayNumber(b) - first, 7) - floorDiv(dayNumber(a) - first, 7);
  else if (in == "h" || in == "n" || in == "s") {
    long long unit = in == "h" ? 3600 : in == "n" ? 60 : 1;
    // Both times become whole seconds on the linear scale, and the result counts unit boundaries
    // crossed: 10:59:59 to 11:00:00 is 1 hour.
    long long x = std::llround(toLinear(s1) * 86400.0), y = std::llround(toLinear(s2) * 86400.0);
    r = floorDiv(y, unit) - floorDiv(x, unit);
  } else {
    throw ScriptError{kErrInvalidCall};
  }
  // The difference must fit a Long, or kErrOverflow.
  if (r < INT32_MIN || r > INT32_MAX) throw ScriptError{kErrOverflow};
  return Value::longValue(static_cast<std::int32_t>(r));
}

Value dateSerial(Value* args) {
  long long y = argLong(args[0]), m = argLong(args[1]), d = argLong(args[2]);
  // Two-digit years are read as follows: 0..29 become 2000..2029 and 30..99 become 1900..1999. So
  // 24 means 2024 and 45 means 1945.
  if (y >= 0 && y < 30) y += 2000;
  else if (y >= 30 && y < 100) y += 1900;
  // These loose bounds keep the month arithmetic far from overflow before the real year check.
  if (std::llabs(y) > 100000 || std::llabs(m) > 1200000 || std::llabs(d) > 10000000) throw ScriptError{kErrInvalidCall};
  long long months = y * 12 + (m - 1);
  // Months past either end carry into the year by floor division. For 2024 with month 0, months =
  // 24287, giving year 2023 and month 12.
  int yy = static_cast<int>(floorDiv(months, 12)), mm = static_cast<int>(months - floorDiv(months, 12) * 12) + 1;
  if (yy < 100 || yy > 9999) throw ScriptError{kErrInvalidCall};
  // The day is added as an offset from the 1st, so day 0 is the last day of the previous month.
  double serial = toSerial(DateTime{yy, mm, 1, 0, 0, 0}) + static_cast<double>(d - 1);
  if (!(serial > kMinDateSerial - 1 && serial < kMaxDateSerial)) throw ScriptError{kErrInvalidCall};
  return Value::date(serial);
}

Value timeSerial(Value* args) {
  long long h = argLong(args[0]), m = argLong(args[1]), s = argLong(args[2]);
  // The total seconds may be negative or exceed a day. TimeSerial(-6, 0, 0) is linear -0.25, which
  // fromLinear stores as serial -1.75 (day -1, 18:00).
  double secs = static_cast<double>(h) * 3600 + static_cast<double>(m) * 60 + static_cast<double>(s);
  double lin = secs / 86400.0;
  if (!(lin > kMinDateSerial && lin < kMaxDateSerial)) throw ScriptError{kErrInvalidCall};
  return Value::date(fromLinear(lin));
}

DateTime clockNow(EvalState& st) {
  if (!st.clock) throw ScriptError{kErrInvalidCall};
  return st.clock->now();
}

// ---- code page 932 characters ----

Value chr(const Value& v) {
  // Codes 0..255 are one byte. Other codes use the low 16 bits as a high byte then a low byte, so
  // -32768 and 32768 give the same bytes.
  std::int32_t n = argLong(v);
  if (n < -32768 || n > 65535) throw ScriptError{kErrInvalidCall};
  std::string bytes;
  if (n >= 0 && n <= 255) {
    bytes.assign(1, static_cast<char>(n));
  } else {
    std::uint32_t u = static_cast<std::uint32_t>(n) & 0xFFFF;
    bytes.push_back(static_cast<char>(u >> 8));
    bytes.push_back(static_cast<char>(u & 0xFF));
  }
  // Zero is handled apart from the CP932 conversion, and any result other than a single accepted
  // character is kErrInvalidCall.
  std::string s = n == 0 ? std::string(1, '\0') : fromCp932(bytes);
  if (s.empty() || utf8Length(s) != 1 || s == "\xEF\xBF\xBD") throw ScriptError{kErrInvalidCall};
  return Value::string(std::move(s));
}

Value asc(const Value& v) {
  std::string s = toText(v);
  if (s.empty()) throw ScriptError{kErrInvalidCall};
  // Converts only the first character to CP932. One byte gives 0..255. Two bytes are read as a
  // signed 16-bit code, so 0x82 0xA0 gives 33440 - 65536 = -32096. Any other length gives the code
  // of '?'.
  std::string first = s.substr(0, byteOffset(s, 1));
  std::string b = toCp932(first);
  if (b.size() == 1) return Value::integer(static_cast<unsigned char>(b[0]));
  if (b.size() == 2) {
    int code = (static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]);
    return Value::integer(static_cast<std::int16_t>(code));
  }
  return Value::integer('?');
}

const char* typeName(Type t) {
  switch (t) {
    case Type::Empty: return "Empty";
    case Type::Null: return "Null";
    case Type::Boolean: return "Boolean";
    case Type::Integer: return "Integer";
    case Type::Long: return "Long";
    case Type::Single: return "Single";
    case Type::Double: return "Double";
    case Type::Date: return "Date";
    case Type::String: return "String";
  }
  return "";
}

int varType(Type t) {
  // Indexed by the order of Type's members, so this list must follow that enum.
  static const int codes[] = {0, 1, 11, 2, 3, 4, 5, 7, 8};
  return codes[static_cast<int>(t)];
}

// The count for Space and String must be 0..kMaxStringBytes. A larger count fails with
// kErrOutOfStringSpace before any memory is taken.
std::size_t checkedCount(const Value& v) {
  std::int32_t n = argLong(v);
  if (n < 0) throw ScriptError{kErrInvalidCall};
  if (static_cast<std::size_t>(n) > kMaxStringBytes) throw ScriptError{kErrOutOfStringSpace};
  return static_cast<std::size_t>(n);
}

Value replace(Value* a, int argc, EvalState& st) {
  // Only a Null source gives Null; the other arguments go through toText. A count of -1 means
  // every match.
  if (isNull(a[0])) return Value::null();
  std::string s = toText(a[0]), find = toText(a[1]), with = toText(a[2]);
  long long start = argc > 3 ? argLong(a[3]) : 1;
  long long count = argc > 4 ? argLong(a[4]) : -1;
  bool text = compareMode(a, argc, 5);
  if (start < 1 || count < -1) throw ScriptError{kErrInvalidCall};
  std::size_t from = byteOffset(s, static_cast<std::size_t>(start - 1));
  // Start counts characters. Replace("abcabc", "a", "x", 3) gives "cxbc", and an empty find or a
  // count of 0 returns that tail unchanged.
  std::string rest = s.substr(from);  // the result starts at `start`
  if (find.empty() || count == 0) return makeString(rest, st);
  std::string out;
  // Matches are found in folded copies but copied from `rest` at the same byte offsets, so text
  // between matches keeps its case.
  std::string hay = text ? foldCase(rest, true) : rest;
  std::string needle = text ? foldCase(find, true) : find;
  charge(st, rest.size());
  std::size_t p = 0;
  long long done = 0;
  while (count < 0 || done < count) {
    std::size_t q = hay.find(needle, p);
    if (q == std::string::npos) break;
    out.append(rest, p, q - p);
    out += with;
    // Checks the length after each replacement, so a runaway result stops as soon as it passes the
    // limit.
    if (out.size() > kMaxStringBytes) throw ScriptError{kErrOutOfStringSpace};
    charge(st, with.size() + needle.size());
    // The search resumes after the match, so matches never overlap: replacing "aa" in "aaa"
    // replaces once.
    p = q + needle.size();
    ++done;
  }
  out.append(rest, p, std::string::npos);
  if (out.size() > kMaxStringBytes) throw ScriptError{kErrOutOfStringSpace};
  return makeString(std::move(out), st);
}

Value inStr(Value* a, int argc, EvalState& st, bool reverse) {
  // InStr([start,] s1, s2[, compare]); InStrRev(s1, s2[, start[, compare]])
  Value *s1, *s2;
  long long start;
  bool text = false;
  if (!reverse) {
    // With three or more arguments, InStr's first argument is the start, and a Null start fails
    // with error 94.
    if (argc >= 3) {
      if (isNull(a[0])) throw ScriptError{kErrInvalidUseOfNull};
      start = argLong(a[0]), s1 = &a[1], s2 = &a[2];
      text = compareMode(a, argc, 3);
    } else {
      start = 1, s1 = &a[0], s2 = &a[1];
    }
    if (start < 1) throw ScriptError{kErrInvalidCall};
  } else {
    s1 = &a[0], s2 = &a[1];
    // InStrRev without a start searches from the end (-1).
    start = argc > 2 ? argLong(a[2]) : -1;
    text = compareMode(a, argc, 3);
    if (start == 0 || start < -1) throw ScriptError{kErrInvalidCall};
  }
  if (isNull(*s1) || isNull(*s2)) return Value::null();
  std::string h = toText(*s1), n = toText(*s2);
  long long len = static_cast<long long>(charLength(h));
  if (!reverse) {
    // A start past the end gives 0. The one exception is an empty search string one past the end,
    // which returns that position: InStr(4, "abc", "") is 4.
    if (start > len) return Value::longValue(n.empty() && start == len + 1 ? static_cast<std::int32_t>(start) : 0);
    if (n.empty()) return Value::longValue(static_cast<std::int32_t>(start));
    std::size_t q = findText(h, n, byteOffset(h, static_cast<std::size_t>(start - 1)), text, st);
    if (q == std::string::npos) return Value::longValue(0);
    // Turns the byte position into a 1-based character position.
    return Value::longValue(static_cast<std::int32_t>(utf8Length(std::string_view(h).substr(0, q)) + 1));
  }
  if (start == -1) start = len;
  if (start > len) return Value::longValue(0);
  if (n.empty()) return Value::longValue(static_cast<std::int32_t>(start));
  // The match must end at or before character `start`.
  std::size_t endByte = byteOffset(h, static_cast<std::size_t>(start));
  if (n.size() > endByte) return Value::longValue(0);
  std::size_t q = rfindText(h, n, endByte - n.size(), text, st);
  if (q == std::string::npos) return Value::longValue(0);
  return Value::longValue(static_cast<std::int32_t>(utf8Length(std::string_view(h).substr(0, q)) + 1));
}

}  // namespace

// A linear scan that compares exactly, so the name must already be lower case.
const Builtin* findBuiltin(const std::string& folded) {
  for (const auto& b : kBuiltins)
    if (folded == b.name) return &b;
  return nullptr;
}

float nextRandom(std::uint32_t& seed) {
  // Keeps a 24-bit state advanced by a multiply-add masked to 24 bits. Dividing by 2^24 gives a
  // value in [0, 1), and a given seed always repeats the same sequence.
  seed = (seed * 0x43FD43FDu + 0xC39EC3u) & 0xFFFFFFu;
  return static_cast<float>(seed) / 16777216.0f;
}

// Numeric functions return their failures in the Result, while text and date functions throw
// ScriptError. Any Fn not listed ends in a kErrSyntax failure.
Result callBuiltin(Fn fn, Value* a, int argc, EvalState& st) {
  switch (fn) {
    case Fn::Abs: return absolute(a[0]);
    case Fn::Atn: return realFunction(a[0], [](double x) { return std::atan(x); });
    case Fn::Cos: return realFunction(a[0], [](double x) { return std::cos(x); });
    case Fn::Sin: return realFunction(a[0], [](double x) { return std::sin(x); });
    case Fn::Tan: return realFunction(a[0], [](double x) { return std::tan(x); });
    case Fn::Exp: return realFunction(a[0], [](double x) { return std::exp(x); });
    case Fn::Log:
      return partialFunction(
          a[0], [](double x) { return x <= 0; }, [](double x) { return std::log(x); });
    case Fn::Sqr:
      return partialFunction(
          a[0], [](double x) { return x < 0; }, [](double x) { return std::sqrt(x); });
    case Fn::Int: return sameKindReal(a[0], [](double x) { return std::floor(x); });
    case Fn::Fix: return sameKindReal(a[0], [](double x) { return std::trunc(x); });
    case Fn::Round: {
      // Null returns Null before the places argument is read. Negative places fail.
      if (isNull(a[0])) return Value::null();
      std::int32_t places = 0;
      if (argc > 1)
        if (int e = asLongRounded(a[1], places)) return Result::failure(e);
      if (places < 0) return Result::failure(kErrInvalidCall);
      // Whole-number kinds are already round, so they come back unchanged; Empty and Boolean
      // become Integer.
      switch (a[0].type) {
        case Type::Empty:
        case Type::Boolean:
        case Type::Integer: return Value::integer(a[0].i);
        case Type::Long: return Value::longValue(a[0].i);
        case Type::Single: return checkedSingle(roundTo(a[0].d, places));
        default: {
          double x;
          if (int e = asDouble(a[0], x)) return Result::failure(e);
          return checkedDouble(roundTo(x, places));
        }
      }
    }
    case Fn::Sgn: {
      double x;
      if (int e = asDouble(a[0], x)) return Result::failure(e);
      return Value::integer(x > 0 ? 1 : x < 0 ? -1 : 0);
    }
    case Fn::Rnd: {
      // Rnd(<0) restarts from the number given; Rnd(0) repeats the last value.
      if (argc == 1) {
        // The argument is narrowed to float first. A negative value seeds from its bit pattern
        // plus its top byte, kept to 24 bits, so the same negative number always restarts the same
        // sequence.
        float x = static_cast<float>(toDouble(a[0]));
        if (x < 0) {
          std::uint32_t bits;
          std::memcpy(&bits, &x, sizeof bits);
          st.rnd = (bits + (bits >> 24)) & 0xFFFFFFu;
        } else if (x == 0) {
          // Reads the current state without advancing it.
          return Value::single(static_cast<float>(st.rnd) / 16777216.0f);
        }
      }
      return Value::single(nextRandom(st.rnd));
    }
    case Fn::CInt:
    case Fn::CLng: {
      std::int32_t n;
      // Rounds halves to even before the range check: CInt(2.5) is 2, and CInt(32767.6) fails with
      // kErrOverflow.
      if (int e = asLongRounded(a[0], n)) return Result::failure(e);
      if (fn == Fn::CLng) return Value::longValue(n);
      if (n < -32768 || n > 32767) return Result::failure(kErrOverflow);
      return Value::integer(n);
    }
    case Fn::CDbl:
    case Fn::CSng: {
      double x;
      if (int e = asDouble(a[0], x)) return Result::failure(e);
      return fn == Fn::CDbl ? checkedDouble(x) : checkedSingle(x);
    }
    case Fn::CStr: return makeString(toText(a[0]), st);
    case Fn::CBool: return Value::boolean(toBool(a[0]));
    case Fn::CDate: return Value::date(toDateSerial(a[0]));
    case Fn::Len:
      if (isNull(a[0])) return Value::null();
      return Value::longValue(static_cast<std::int32_t>(charLength(toText(a[0]))));
    case Fn::Left:
    case Fn::Right: {
      // The count is checked before the string, so a Null count fails even when the string is
      // Null. A count past the length clamps: Left("abc", 5) is "abc".
      if (isNull(a[1])) throw ScriptError{kErrInvalidUseOfNull};
      std::int32_t n = argLong(a[1]);
      if (n < 0) throw ScriptError{kErrInvalidCall};
      if (isNull(a[0])) return Value::null();
      std::string s = toText(a[0]);
      std::size_t len = charLength(s), k = std::min<std::size_t>(len, static_cast<std::size_t>(n));
      // Right starts at the byte offset of character len - k, so it keeps whole characters.
      return makeString(fn == Fn::Left ? s.substr(0, byteOffset(s, k)) : s.substr(byteOffset(s, len - k)), st);
    }
    case Fn::Mid: {
      std::int32_t start = argLong(a[1]);
      // With no length, Mid takes the rest of the string.
      std::int32_t n = argc > 2 ? argLong(a[2]) : INT32_MAX;
      if (start < 1 || n < 0) throw ScriptError{kErrInvalidCall};
      if (isNull(a[0])) return Value::null();
      return makeString(utf8Mid(toText(a[0]), static_cast<std::size_t>(start - 1), static_cast<std::size_t>(n)), st);
    }
    case Fn::InStr: return inStr(a, argc, st, false);
    case Fn::InStrRev: return inStr(a, argc, st, true);
    case Fn::LCase:
    case Fn::UCase:
      if (isNull(a[0])) return Value::null();
      return makeString(foldCase(toText(a[0]), fn == Fn::UCase), st);
    case Fn::Trim:
    case Fn::LTrim:
    case Fn::RTrim: {
      if (isNull(a[0])) return Value::null();
      std::string s = toText(a[0]);
      // Only ASCII spaces are trimmed; tabs and other blanks stay.
      std::size_t b = 0, e = s.size();
      if (fn != Fn::RTrim)
        while (b < e && s[b] == ' ') ++b;
      if (fn != Fn::LTrim)
        while (e > b && s[e - 1] == ' ') --e;
      return makeString(s.substr(b, e - b), st);
    }
    case Fn::Replace: return replace(a, argc, st);
    case Fn::Space: return makeString(std::string(checkedCount(a[0]), ' '), st);
    case Fn::String: {
      std::size_t n = checkedCount(a[0]);
      if (isNull(a[1])) return Value::null();
      std::string c;
      if (a[1].type == Type::String) {
        if (a[1].s.empty()) throw ScriptError{kErrInvalidCall};
        c = a[1].s.substr(0, byteOffset(a[1].s, 1));
      } else {
        // A numeric argument keeps only its low 8 bits: String(3, 321) repeats Chr(65).
        c = chr(Value::longValue(argLong(a[1]) & 0xFF)).s;
      }
      // Checks total bytes, not the count, because multi-byte characters multiply. For example,
      // 30000 copies of a 3-byte character exceed the limit.
      if (n * c.size() > kMaxStringBytes) throw ScriptError{kErrOutOfStringSpace};
      charge(st, n * c.size());
      std::string out;
      out.reserve(n * c.size());
      for (std::size_t k = 0; k < n; ++k) out += c;
      return Value::string(std::move(out));
    }
    case Fn::StrReverse: {
      if (isNull(a[0])) throw ScriptError{kErrInvalidUseOfNull};
      std::string s = toText(a[0]), out;
      // Reverses by character: each step backs over continuation bytes, so a multi-byte character
      // keeps its own byte order.
      for (std::size_t e = s.size(); e > 0;) {
        std::size_t b = e - 1;
        while (b > 0 && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
        out.append(s, b, e - b);
        e = b;
      }
      return makeString(std::move(out), st);
    }
    case Fn::StrComp: {
      if (isNull(a[0]) || isNull(a[1])) return Value::null();
      bool text = compareMode(a, argc, 2);
      std::string x = toText(a[0]), y = toText(a[1]);
      charge(st, x.size() + y.size());
      if (text) x = foldCase(x, true), y = foldCase(y, true);
      // Compares UTF-8 bytes, after upper-casing in text mode, and reduces the result to -1, 0 or
      // 1.
      int c = x.compare(y);
      return Value::integer(c < 0 ? -1 : c > 0 ? 1 : 0);
    }
    case Fn::Chr: return chr(a[0]);
    case Fn::Asc: return asc(a[0]);
    case Fn::Hex:
    case Fn::Oct:
      if (isNull(a[0])) return Value::null();
      return Value::string(radixText(a[0], fn == Fn::Hex ? 16 : 8));
    case Fn::IsNumeric: {
      const Value& v = a[0];
      if (v.type == Type::String) {
        double x;
        return Value::boolean(textToNumber(v.s, x));
      }
      // Strings count as numeric only when textToNumber reads them. Null and Date are false, and
      // every other kind, Empty and Boolean included, is true.
      return Value::boolean(v.type != Type::Null && v.type != Type::Date);
    }
    case Fn::IsEmpty: return Value::boolean(a[0].type == Type::Empty);
    case Fn::IsNull: return Value::boolean(a[0].type == Type::Null);
    case Fn::IsDate: {
      double serial;
      if (a[0].type == Type::Date) return Value::boolean(true);
      // A string counts as a date only if it parses with the day-first reading of three short
      // numbers. Numbers are never dates.
      return Value::boolean(a[0].type == Type::String && parseDateText(a[0].s, false, serial));
    }
    case Fn::TypeName: return Value::string(typeName(a[0].type));
    case Fn::VarType: return Value::integer(varType(a[0].type));
    case Fn::Now: return Value::date(toSerial(clockNow(st)));
    case Fn::Date: {
      DateTime t = clockNow(st);
      // Date is today at midnight. Time, below, is only the fraction of a day.
      return Value::date(toSerial(DateTime{t.year, t.month, t.day, 0, 0, 0}));
    }
    case Fn::Time: {
      DateTime t = clockNow(st);
      return Value::date((t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0);
    }
    case Fn::Year:
    case Fn::Month:
    case Fn::Day:
    case Fn::Hour:
    case Fn::Minute:
    case Fn::Second: {
      if (isNull(a[0])) return Value::null();
      // Goes through CDate, so date texts and numbers both work.
      DateTime t = parts(a[0]);
      int r = fn == Fn::Year     ? t.year
              : fn == Fn::Month  ? t.month
              : fn == Fn::Day    ? t.day
              : fn == Fn::Hour   ? t.hour
              : fn == Fn::Minute ? t.minute
                                 : t.second;
      return Value::integer(r);
    }
    case Fn::Weekday: {
      if (isNull(a[0])) return Value::null();
      int first = argc > 1 ? argLong(a[1]) : 1;
      if (first == 0) first = 1;
      if (first < 1 || first > 7) throw ScriptError{kErrInvalidCall};
      long long days = dayNumber(parts(a[0]));
      // Adds 6 and takes a non-negative modulo of the day number.
      int w = static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;  // 1 = Sunday
      // Shifts the weekday so that `first` is day 1: a Sunday with first = 2 gives (1 - 2 + 7) % 7
      // + 1 = 7.
      return Value::integer((w - first + 7) % 7 + 1);
    }
    case Fn::DateAdd: return dateAdd(a[0], a[1], a[2]);
    case Fn::DateDiff: return dateDiff(a, argc);
    case Fn::DateSerial: return dateSerial(a);
    case Fn::TimeSerial: return timeSerial(a);
    case Fn::FormatNumber: {
      // Null is a type mismatch here, not Null. A missing digits argument, or -1, means 2 places.
      if (isNull(a[0])) throw ScriptError{kErrTypeMismatch};
      double x = toDouble(a[0]);
      int digits = argc > 1 ? argLong(a[1]) : -1;
      if (digits == -1) digits = 2;
      if (digits < 0 || digits > 99) throw ScriptError{kErrInvalidCall};
      // Reads a tristate argument: missing or -2 keeps the default, 0 means false and anything
      // else true. By default there is a leading zero, grouping, and no parentheses.
      auto tri = [&](int k, bool dflt) {
        if (argc <= k) return dflt;
        std::int32_t t = argLong(a[k]);
        return t == -2 ? dflt : t != 0;
      };
      return makeString(formatNumber(x, digits, tri(2, true), tri(3, false), tri(4, true)), st);
    }
    case Fn::Count_: break;
  }
  return Result::failure(kErrSyntax);
}

}  // namespace vantor::script
