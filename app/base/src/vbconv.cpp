#include "vantor/base/vbconv.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vantor {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the number at the start of `s` (no blanks), 0 if none.
// Accepts sign, digits, one '.', exponent; needs at least one mantissa digit.
std::size_t scanNumber(std::string_view s) {
  std::size_t i = 0;
  // A lone sign or a lone "." has no digits and scans as length 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  // An exponent marker without digits is left out of the number: "12e" scans as 2 characters,
  // "3E+x" as 1.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t expDigits = 0;
    while (j < s.size() && isDigit(s[j])) ++j, ++expDigits;
    if (expDigits > 0) i = j;
  }
  return i;
}

bool exactDecimal(std::string_view text, double& out);

double toDouble(std::string_view num) {
  double fast;
  // strtod only knows E as an exponent marker, so D is rewritten first; callers pass text that
  // scanNumber has already delimited.
  if (exactDecimal(num, fast)) return fast;
  std::string s(num);
  for (char& c : s)
    if (c == 'd' || c == 'D') c = 'E';
  return std::strtod(s.c_str(), nullptr);
}

bool parseRadix(std::string_view s, double& value) {
  if (s.size() < 3 || s[0] != '&') return false;
  int base = (s[1] == 'h' || s[1] == 'H') ? 16 : (s[1] == 'o' || s[1] == 'O') ? 8 : 0;
  if (base == 0) return false;
  unsigned long long v = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    char c = s[i];
    int d = isDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
    // Any invalid digit, including 8 or 9 in octal, rejects the whole text.
    if (d >= base) return false;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Values above 32 bits are rejected rather than wrapped.
    if (v > 0xFFFFFFFFull) return false;
  }
  // Up to 4 hex digits is a 16-bit Integer, longer a 32-bit Long; both signed.
  std::size_t n = s.size() - 2;
  // "&HFFFF" (4 digits) gives 65535 - 65536 = -1, "&H0000FFFF" (8 digits) gives 65535, and
  // "&HFFFFFFFF" gives -1 as a Long; octal only follows the Long rule.
  if (base == 16 && n <= 4 && v > 0x7FFF) value = static_cast<double>(static_cast<long long>(v) - 0x10000);
  else if (v > 0x7FFFFFFF) value = static_cast<double>(static_cast<long long>(v) - 0x100000000ll);
  else value = static_cast<double>(v);
  return true;
}

std::string formatSignificant(double v, int digits) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
  if (v == 0) return "0";
  // The shortest "%.<digits>G" form: no trailing zeros, an exponent of at
  // least two digits ("1E+07"). to_chars gives the same digits without the
  // cost of printf.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  if (s == "-0") return "0";
  return s;
}

bool exactDecimal(std::string_view text, double& out) {
  // Both the digits and the power of ten are exact doubles here, so one
  // multiplication or division rounds once, as strtod does.
  static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::size_t p = 0;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  std::uint64_t mantissa = 0;
  int exponent = 0, digits = 0;
  bool point = false;
  for (; p < text.size(); ++p) {
    const char c = text[p];
    // Only the first "." is taken; a second one ends the digits and then fails the exponent-marker
    // check below.
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    // Nineteen digits always fit in 64 bits, and more could overflow the mantissa, so longer texts
    // are left to strtod.
    if (++digits > 19) return false;
    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
    // Each digit after the point lowers the power of ten: "12.50" gives mantissa 1250 and exponent
    // -2.
    if (point) --exponent;
  }
  if (digits == 0) return false;
  if (p < text.size()) {
    const char e = text[p];
    if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return false;
    ++p;
    bool below = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) below = text[p++] == '-';
    // An exponent marker must be followed by digits, and nothing else may follow them.
    if (p == text.size()) return false;
    int power = 0;
    for (; p < text.size(); ++p) {
      // The power > 1000 guard stops int overflow on long exponent digits; such values fail the
      // range check below anyway.
      if (text[p] < '0' || text[p] > '9' || power > 1000) return false;
      power = power * 10 + (text[p] - '0');
    }
    exponent += below ? -power : power;
  }
  // 2^53 itself is still exact. "1.5e3" gives 15 × 10^2 = 1500, while "1e23" or a mantissa beyond
  // 2^53 goes to strtod.
  if (mantissa > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) return false;
  const double m = static_cast<double>(mantissa);
  const double v = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
  out = negative ? -v : v;
  return true;
}

bool parseWhole(std::string_view text, double& value) {
  std::size_t b = 0, e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty()) return false;
  // A text that starts with "&" is a radix number or nothing; it never falls back to decimal
  // reading.
  if (s[0] == '&') return parseRadix(s, value);
  std::size_t n = scanNumber(s);
  // The number must fill the whole trimmed text, so "500px" and "1e" fail.
  if (n == 0 || n != s.size()) return false;
  value = toDouble(s);
  return true;
}

}  // namespace

std::optional<double> readNumber(std::string_view text, NumberForm form) {
  double v = 0;
  switch (form) {
    case NumberForm::Leading: {
      std::size_t i = 0;
      while (i < text.size() && isBlank(text[i])) ++i;
      std::string_view rest = text.substr(i);
      std::size_t n = scanNumber(rest);
      if (n == 0) return std::nullopt;
      return toDouble(rest.substr(0, n));
    }
    case NumberForm::Whole:
      if (!parseWhole(text, v)) return std::nullopt;
      return v;
    case NumberForm::ExactDecimal:
      if (!exactDecimal(text, v)) return std::nullopt;
      return v;
  }
  return std::nullopt;
}

TextNumber readTextNumber(std::string_view text) {
  TextNumber r;
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i])) ++i;
  std::string_view rest = text.substr(i);
  // A radix text has no Leading value, so leading stays 0 and only whole may be set.
  if (!rest.empty() && rest[0] == '&') {
    double v;
    if (parseWhole(rest, v)) r.whole = v;
    return r;
  }
  const std::size_t n = scanNumber(rest);
  if (n == 0) return r;
  r.leading = toDouble(rest.substr(0, n));
  std::size_t j = n;
  while (j < rest.size() && isBlank(rest[j])) ++j;
  // The Whole value equals the leading number exactly when only blanks follow, which spares a
  // second scan.
  if (j == rest.size()) r.whole = r.leading;
  return r;
}

std::string doubleToText(double v) { return formatSignificant(v, 15); }

// The cast through float rounds to single precision first, so only float's digits are printed, 7
// at most.
std::string singleToText(double v) { return formatSignificant(static_cast<double>(static_cast<float>(v)), 7); }

double roundHalfEven(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  // Negative decimals round to tens or hundreds: -1 gives a scale of 0.1.
  double scale = std::pow(10.0, decimals);
  double y = v * scale;
  // If scaling overflows, the value is returned unrounded.
  if (!std::isfinite(y)) return v;
  double f = std::floor(y);
  double diff = y - f;
  double r;
  // The scaled value of a decimal half is not always exact in binary
  // (2.5025 * 1000 may land a hair off 2502.5); treat near-halves as halves.
  double tol = 1e-9 * std::max(1.0, std::fabs(y));
  // 2.5025 at 3 places: y ≈ 2502.5 and f = 2502 is even, so r = 2502, giving 2.502; 2.5035 gives
  // an odd f = 2503, so r = 2504.
  if (std::fabs(diff - 0.5) <= tol) r = (std::fmod(f, 2.0) == 0) ? f : f + 1;
  else r = std::round(y);
  double out = r / scale;
  // Turns a -0.0 result (for example -0.4 at 0 places) into +0.0.
  return out == 0 ? 0.0 : out;
}

}  // namespace vantor
