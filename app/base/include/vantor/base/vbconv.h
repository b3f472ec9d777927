#pragma once
// Number <-> text conversions with the behaviour that users of the program
// know from its settings files and value texts.
#include <string>
#include <string_view>

namespace vantor {

// The leading number of a text: blanks (space, tab) skipped, an optional sign,
// digits with at most one decimal point, an optional exponent (E or D with an
// optional sign and digits). A text that does not start with a number gives 0.
// "12.5kg" -> 12.5, " -3e2x" -> -300, "未計測" -> 0, "Err3" -> 0.
double numericPrefix(std::string_view text);

// True when the whole text, blanks around it aside, is one number: optional
// sign, digits with at most one decimal point (at least one digit), optional
// exponent; or a hexadecimal "&H…" / octal "&O…" number. "" is not numeric.
bool isNumeric(std::string_view text);

// Reads the whole text as a number like isNumeric; nullopt-like false when it
// is not numeric (value untouched).
bool parseNumber(std::string_view text, double& value);

// Reads a decimal text (optional sign, digits with at most one decimal
// point, optional exponent after E or D) exactly as strtod would, when that
// takes one rounding: at most 19 digits that fit in 53 bits, and a power of
// ten of at most 22 either way. False (out untouched) for any other text.
bool exactDecimal(std::string_view text, double& out);

// The text the platform prints for a Double: up to 15 significant digits,
// "." as decimal point, no trailing zeros, exponent form "1E+15" / "1E-05"
// outside 1e-5 .. 1e15. Negative zero prints as "0".
std::string doubleToText(double v);

// The same for a single-precision value: up to 7 significant digits.
// 233.33333 -> "233.3333", 4710.5 -> "4710.5", 100 -> "100", 12.5 -> "12.5".
std::string singleToText(double v);

// Rounds to `decimals` places, a half going to the even neighbour
// (2.5025 -> 2.502, 2.5035 -> 2.504, 0.5 -> 0, 1.5 -> 2 at 0 places).
double roundHalfEven(double v, int decimals);

}  // namespace vantor
