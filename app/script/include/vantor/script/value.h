#pragma once
// Script values and the conversions between them, as VBScript has them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantor::script {

// Run-time error numbers (the numbers VBScript reports).
enum ErrorNumber : int {
  kErrInvalidCall = 5,  // invalid procedure call or argument
  kErrOverflow = 6,
  kErrOutOfMemory = 7,  // work budget of one evaluation exhausted
  kErrDivisionByZero = 11,
  kErrTypeMismatch = 13,
  kErrOutOfStringSpace = 14,  // string longer than kMaxStringBytes
  kErrInvalidUseOfNull = 94,
  kErrObjectRequired = 424,
  kErrNoSuchMember = 438,
  kErrArgumentCount = 450,
  kErrUndefinedVariable = 500,
  kErrSyntax = 1002,
  kErrTooComplex = 1005,  // nesting too deep or text too long
};

// Thrown by the parser (caught in parseExpression), by the text and date
// built-in functions and by the throwing conversions (evaluate() turns it
// into a failed Result); it never leaves the engine.
struct ScriptError {
  int number;
};

// Longest string a script may build.
inline constexpr std::size_t kMaxStringBytes = 65536;

enum class Type : std::uint8_t { Empty, Null, Boolean, Integer, Long, Single, Double, Date, String };

struct Value {
  Type type = Type::Empty;
  // Set on string and number literals written in the expression: a string
  // literal compared with a number is read as a number (see compare()).
  bool literal = false;
  std::int32_t i = 0;  // Boolean (-1 / 0), Integer, Long
  double d = 0;        // Single, Double, Date (serial)
  std::string s;       // String

  static Value empty() { return {}; }
  static Value null() {
    Value v;
    v.type = Type::Null;
    return v;
  }
  static Value boolean(bool b) {
    Value v;
    v.type = Type::Boolean;
    v.i = b ? -1 : 0;
    return v;
  }
  static Value integer(std::int32_t n) {
    Value v;
    v.type = Type::Integer;
    v.i = n;
    return v;
  }
  static Value longValue(std::int32_t n) {
    Value v;
    v.type = Type::Long;
    v.i = n;
    return v;
  }
  static Value single(double x);          // overflow -> kErrOverflow
  static Value dbl(double x);             // overflow / NaN -> kErrOverflow
  static Value date(double serial);       // outside year 100..9999 -> kErrOverflow
  static Value string(std::string text);  // longer than kMaxStringBytes -> kErrOutOfStringSpace

  bool isNumeric() const {
    return type == Type::Boolean || type == Type::Integer || type == Type::Long || type == Type::Single ||
           type == Type::Double || type == Type::Date;
  }
};

// What an operation gives: a value, or the number of the run-time error
// that took its place. Operators and the evaluator hand failures back this
// way, without throwing: a failing expression is evaluated every cycle.
struct Result {
  Value value;    // Empty when failed
  int error = 0;  // 0 on success

  Result() = default;
  // A success.
  Result(const Value& v) : value(v) {}
  Result(Value&& v) : value(std::move(v)) {}
  static Result failure(int number) {
    Result r;
    r.error = number;
    return r;
  }
  bool failed() const { return error != 0; }
};

// The factories of Value without throwing.
Result checkedSingle(double x);
Result checkedDouble(double x);
Result checkedDate(double serial);
Result checkedString(std::string text);

// Whole number of the smallest of Integer, Long, Double that holds n.
Value wholeNumber(long long n);

// Conversions. Each throws ScriptError with the number VBScript gives.
double toDouble(const Value& v);             // numbers, numeric strings, Empty = 0
std::int32_t toLongRounded(const Value& v);  // halves to even, Long range
std::string toText(const Value& v);          // CStr; Null -> 94
// The same without throwing: the error number, 0 when `out` holds the result.
int asDouble(const Value& v, double& out);
int asLongRounded(const Value& v, std::int32_t& out);
int asText(const Value& v, std::string& out);
bool toBool(const Value& v);          // CBool
double toDateSerial(const Value& v);  // CDate
// Numeric reading of a string as the language does it: blanks around,
// sign, digits, decimal point, exponent, &H / &O; false when not numeric.
bool textToNumber(std::string_view text, double& out);

// Date texts: "yyyy/MM/dd", "H:mm:ss", or both (the Japanese default form).
std::string dateText(double serial);
// Reads a date and/or time text. Month-first order ("3/5/2024") is taken when
// the year comes last; `monthFirst` decides a date of three short numbers.
bool parseDateText(std::string_view text, bool monthFirst, double& serial);

inline constexpr double kMinDateSerial = -657434.0;  // 100-01-01
inline constexpr double kMaxDateSerial = 2958466.0;  // 10000-01-01 (exclusive)

}  // namespace vantor::script
