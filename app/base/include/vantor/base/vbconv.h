#pragma once
// Number <-> text conversions with the behaviour that users of the program
// know from its settings files and value texts.
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

// How a text is read as a number. The forms differ where the program's
// parts read numbers differently.
enum class NumberForm {
  // The leading number: blanks (space, tab) skipped, an optional sign,
  // digits with at most one decimal point, an optional exponent (E or D
  // with an optional sign and digits). "12.5kg" -> 12.5, " -3e2x" -> -300;
  // none for "未計測", "Err3", "&H10" (callers that want 0 then say so).
  Leading,
  // The whole text, blanks around it aside, is one number as above (at
  // least one digit), or a hexadecimal "&H…" / octal "&O…" number. "" and
  // "500px" are none. A number too large for a double reads as infinite.
  Whole,
  // A decimal text (optional sign, digits with at most one decimal point,
  // optional exponent after E or D; no blanks) that one rounding reads
  // exactly as strtod would: at most 19 digits that fit in 53 bits, and a
  // power of ten of at most 22 either way. None for any other text.
  ExactDecimal,
};

// The one number reader of the program.
std::optional<double> readNumber(std::string_view text, NumberForm form);

// A text's number in the two forms that item values are read in, from one
// pass over the text.
struct TextNumber {
  double leading = 0;           // NumberForm::Leading, 0 when there is none
  std::optional<double> whole;  // NumberForm::Whole
  bool operator==(const TextNumber&) const = default;
};
TextNumber readTextNumber(std::string_view text);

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
