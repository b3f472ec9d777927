#pragma once
// Parsed VBScript expressions.
//
// An expression is parsed once into a flat tree of nodes; names are interned
// in a NameTable shared by every expression of one engine, so evaluation
// looks variables up by number.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vantor/script/value.h"

namespace vantor::script {

// Longest expression text and deepest nesting that the parser accepts.
inline constexpr std::size_t kMaxExpressionBytes = 16384;
inline constexpr int kMaxDepth = 400;

// Case-insensitive interning of variable names (ASCII letters fold).
class NameTable {
 public:
  int intern(std::string_view name);
  int find(std::string_view name) const;  // -1 if unknown
  std::size_t size() const { return names_.size(); }
  const std::string& name(int id) const { return names_[static_cast<std::size_t>(id)]; }

 private:
  std::unordered_map<std::string, int> ids_;
  std::vector<std::string> names_;
};

enum class Op : std::uint8_t {
  Literal,
  Var,
  Err,
  ErrMember,
  Call,
  Neg,
  Plus,
  Not,
  Pow,
  Mul,
  Div,
  IntDiv,
  Mod,
  Add,
  Sub,
  Concat,
  Eq,
  Ne,
  Lt,
  Gt,
  Le,
  Ge,
  And,
  Or,
  Xor,
  Eqv,
  Imp,
};

// Built-in functions.
enum class Fn : std::uint8_t {
  Abs,
  Atn,
  Cos,
  Sin,
  Tan,
  Exp,
  Log,
  Sqr,
  Int,
  Fix,
  Round,
  Sgn,
  Rnd,
  CInt,
  CLng,
  CDbl,
  CSng,
  CStr,
  CBool,
  CDate,
  Len,
  Left,
  Right,
  Mid,
  InStr,
  InStrRev,
  LCase,
  UCase,
  Trim,
  LTrim,
  RTrim,
  Replace,
  Space,
  String,
  StrReverse,
  StrComp,
  Chr,
  Asc,
  Hex,
  Oct,
  IsNumeric,
  IsEmpty,
  IsNull,
  IsDate,
  TypeName,
  VarType,
  Now,
  Date,
  Time,
  Year,
  Month,
  Day,
  Hour,
  Minute,
  Second,
  Weekday,
  DateAdd,
  DateDiff,
  DateSerial,
  TimeSerial,
  FormatNumber,
  Count_
};

struct Node {
  Op op;
  std::uint8_t fn = 0;     // Fn for Call; member index for ErrMember
  std::uint16_t argc = 0;  // Call: number of arguments
  std::int32_t a = -1;     // first operand / first argument slot / constant / name id
  std::int32_t b = -1;     // second operand
};

struct Expression {
  std::vector<Node> nodes;
  std::vector<Value> constants;
  std::vector<std::int32_t> args;  // argument node indices of calls
  std::int32_t root = -1;
  bool usesNames = false;   // refers to at least one variable
  bool isVolatile = false;  // calls Rnd, Now, Date or Time: two evaluations may differ
};

struct ParseResult {
  std::shared_ptr<const Expression> expression;  // null on error
  int error = 0;                                 // error number when null
};

// Parses a whole text as one expression.
ParseResult parseExpression(std::string_view text, NameTable& names);

// True when `name` can be assigned: an identifier that is not a keyword, a
// built-in function or a built-in constant.
bool isAssignableName(std::string_view name);

// The value of a text of the form [-]digits[.digits][E[+-]digits] read as
// the same literal the parser would make; false for any other text.
bool plainNumberLiteral(std::string_view text, Value& out);

}  // namespace vantor::script
