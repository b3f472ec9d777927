// Operators with the language's coercions and result types.
#include <cmath>
#include <cstdint>

#include "builtins.h"

namespace vantor::script {

// Throwing form of withinBudget, for callers that cannot return an error number: it adds the units
// and throws kErrOutOfMemory once the running total passes kWorkBudget.
void charge(EvalState& state, std::uint64_t units) {
  if (!withinBudget(state, units)) throw ScriptError{kErrOutOfMemory};
}

namespace {

// Numeric ranks in promotion order.
enum class Rank { Integer, Long, Single, Double };

// One operand read as a number: Integer and Long ranks keep their value in i, Single and Double in
// d. isDate marks a Date operand, so that arithmetic can give a Date result.
struct Num {
  Rank rank;
  long long i;
  double d;
  bool isDate;
  double real() const { return rank <= Rank::Long ? static_cast<double>(i) : d; }
};

// The error number, 0 when `out` holds v as a number.
[[gnu::always_inline]] inline int numeric(const Value& v, Num& out) {
  // Boolean maps to Integer rank with its stored -1 or 0, and Empty reads as Integer 0. A Date is
  // a Double with isDate set. Text goes through asDouble, whose error number is passed back. Null
  // is the only type with no numeric reading.
  switch (v.type) {
    case Type::Empty: out = {Rank::Integer, 0, 0, false}; return 0;
    case Type::Boolean:
    case Type::Integer: out = {Rank::Integer, v.i, 0, false}; return 0;
    case Type::Long: out = {Rank::Long, v.i, 0, false}; return 0;
    case Type::Single: out = {Rank::Single, 0, v.d, false}; return 0;
    case Type::Double: out = {Rank::Double, 0, v.d, false}; return 0;
    case Type::Date: out = {Rank::Double, 0, v.d, true}; return 0;
    case Type::String: out = {Rank::Double, 0, 0, false}; return asDouble(v, out.d);
    case Type::Null: break;
  }
  return kErrInvalidUseOfNull;
}

// Both operands as numbers, the left one first.
[[gnu::always_inline]] inline int numerics(const Value& a, const Value& b, Num& x, Num& y) {
  if (int e = numeric(a, x)) return e;
  return numeric(b, y);
}

// Single with Long widens to Double, not to Single: for example Single 1.5 + Long 100000 is
// computed and stored as a Double. Any other pair takes the higher rank.
Rank promote(Rank a, Rank b) {
  if ((a == Rank::Single && b == Rank::Long) || (a == Rank::Long && b == Rank::Single)) return Rank::Double;
  return a > b ? a : b;
}

// The writers below fill a default `out` (Empty, no text) and return the
// error number, 0 on success; on a failure `out` is left as it was.
int setNull(Value& out) {
  out.type = Type::Null;
  return 0;
}
int setBoolean(Value& out, bool b) {
  out.type = Type::Boolean;
  // True is stored as -1, all bits set, so the bitwise operators in logic double as logical ones.
  out.i = b ? -1 : 0;
  return 0;
}
int setInteger(Value& out, std::int32_t n) {
  out.type = Type::Integer;
  out.i = n;
  return 0;
}
int setLong(Value& out, std::int32_t n) {
  out.type = Type::Long;
  out.i = n;
  return 0;
}
int setDouble(Value& out, double x) {
  // Infinite or NaN results become kErrOverflow. Zero is rewritten so that a negative zero is
  // stored as +0.
  if (!std::isfinite(x)) return kErrOverflow;
  out.type = Type::Double;
  out.d = x == 0 ? 0.0 : x;
  return 0;
}
int setSingle(Value& out, double x) {
  // The magnitude is checked before the float cast, so an out-of-range value gives kErrOverflow
  // instead of being converted. The cast rounds the value to single precision.
  if (!std::isfinite(x) || std::fabs(x) > 3.4028234663852886e38) return kErrOverflow;
  out.type = Type::Single;
  out.d = static_cast<double>(static_cast<float>(x));
  return 0;
}
int setDate(Value& out, double serial) {
  // Only serials inside the date range become a Date; any other serial is kErrOverflow.
  if (!std::isfinite(serial) || serial <= kMinDateSerial - 1 || serial >= kMaxDateSerial) return kErrOverflow;
  out.type = Type::Date;
  out.d = serial;
  return 0;
}
int setString(Value& out, std::string&& text) {
  if (text.size() > kMaxStringBytes) return kErrOutOfStringSpace;
  out.type = Type::String;
  out.s = std::move(text);
  return 0;
}
// Integer, Long or Double: the smallest that holds n.
int setWhole(Value& out, long long n) {
  // For example, 32767 stays an Integer, 32768 becomes a Long, and 3000000000 becomes a Double.
  if (n >= -32768 && n <= 32767) return setInteger(out, static_cast<std::int32_t>(n));
  if (n >= INT32_MIN && n <= INT32_MAX) return setLong(out, static_cast<std::int32_t>(n));
  return setDouble(out, static_cast<double>(n));
}

int wholeOfRank(Rank r, long long n, Value& out) {
  // Integer arithmetic widens rather than failing. For example, Integer 32767 + 1 gives 32768,
  // which setWhole stores as a Long.
  if (r == Rank::Integer) return setWhole(out, n);  // overflow promotes: Integer -> Long -> Double
  if (n >= INT32_MIN && n <= INT32_MAX) return setLong(out, static_cast<std::int32_t>(n));
  return setDouble(out, static_cast<double>(n));  // finite: never fails
}

int realOfRank(Rank r, double x, Value& out) {
  // A Single result that would not fit in Single is stored as a Double, not reported as overflow:
  // Single 3e38 * Single 10 gives a Double 3e39.
  if (r == Rank::Single && std::isfinite(x) && std::fabs(x) <= 3.4028234663852886e38) return setSingle(out, x);
  return setDouble(out, x);
}

int arithmetic(Op op, const Value& a, const Value& b, Value& out) {
  // Null in either operand makes the result Null, before any text or numeric handling.
  if (a.type == Type::Null || b.type == Type::Null) return setNull(out);
  if (op == Op::Add) {
    // "+" joins text only when neither side is a number. "a" + "b" and "a" + Empty give text,
    // while "1" + 2 falls through to the numeric path as the Double 3.
    if (a.type == Type::String && (b.type == Type::String || b.type == Type::Empty)) return setString(out, a.s + b.s);
    if (a.type == Type::Empty && b.type == Type::String) return setString(out, std::string(b.s));
  }
  Num x, y;
  if (int e = numerics(a, b, x, y)) return e;
  Rank r = promote(x.rank, y.rank);
  // Whole ranks add, subtract and multiply exactly in long long. Two 32-bit operands cannot
  // overflow it before wholeOfRank picks the result type.
  if (r <= Rank::Long) {
    long long n = op == Op::Add ? x.i + y.i : op == Op::Sub ? x.i - y.i : x.i * y.i;
    return wholeOfRank(r, n, out);
  }
  double dx = x.real(), dy = y.real();
  double res = op == Op::Add ? dx + dy : op == Op::Sub ? dx - dy : dx * dy;
  // A Date appears in the result when either side of "+" is a Date, or when exactly one side of
  // "-" is. Date - Date therefore gives a Double count of days, while Date - 1 stays a Date.
  bool date = (op == Op::Add && (x.isDate || y.isDate)) || (op == Op::Sub && x.isDate != y.isDate);
  if (date) return setDate(out, res);
  return realOfRank(r, res, out);
}

int divide(const Value& a, const Value& b, Value& out) {
  if (a.type == Type::Null || b.type == Type::Null) return setNull(out);
  Num x, y;
  if (int e = numerics(a, b, x, y)) return e;
  double dx = x.real(), dy = y.real();
  // 0 / 0 reports kErrOverflow and any other x / 0 reports kErrDivisionByZero.
  if (dy == 0) return dx == 0 ? kErrOverflow : kErrDivisionByZero;
  // The result is Single only when one side is Single and the other is Single, Integer, Boolean or
  // Empty. Integer / Integer gives a Double, so 7 / 2 is 3.5.
  bool single = (x.rank == Rank::Single || y.rank == Rank::Single) && x.rank != Rank::Long && y.rank != Rank::Long &&
                x.rank != Rank::Double && y.rank != Rank::Double;
  return realOfRank(single ? Rank::Single : Rank::Double, dx / dy, out);
}

bool smallWhole(const Value& v) { return v.type == Type::Empty || v.type == Type::Boolean || v.type == Type::Integer; }

// Both operands as Long, the left one first.
int longs(const Value& a, const Value& b, std::int32_t& x, std::int32_t& y) {
  if (int e = asLongRounded(a, x)) return e;
  return asLongRounded(b, y);
}

// Both sides are first made Long by asLongRounded, so fractions never reach "\" or Mod.
int integerDivision(Op op, const Value& a, const Value& b, Value& out) {
  if (a.type == Type::Null || b.type == Type::Null) return setNull(out);
  std::int32_t lx, ly;
  if (int e = longs(a, b, lx, ly)) return e;
  long long x = lx, y = ly;
  if (y == 0) return kErrDivisionByZero;
  long long n = op == Op::IntDiv ? x / y : x % y;
  if (smallWhole(a) && smallWhole(b)) return setWhole(out, n);
  if (n > INT32_MAX) return kErrOverflow;
  return setLong(out, static_cast<std::int32_t>(n));
}

int power(const Value& a, const Value& b, Value& out) {
  if (a.type == Type::Null || b.type == Type::Null) return setNull(out);
  Num nx, ny;
  if (int e = numerics(a, b, nx, ny)) return e;
  double x = nx.real(), y = ny.real();
  // Zero to a negative power and any NaN result, such as (-8) ^ 0.5, are kErrInvalidCall. The
  // result is always a Double.
  if (x == 0 && y < 0) return kErrInvalidCall;
  double r = std::pow(x, y);
  if (std::isnan(r)) return kErrInvalidCall;
  return setDouble(out, r);
}

int concat(const Value& a, const Value& b, EvalState& state, Value& out) {
  // Null is joined as nothing: Null & "a" gives "a". Only two Nulls give Null.
  if (a.type == Type::Null && b.type == Type::Null) return setNull(out);
  std::string s;
  if (a.type != Type::Null) asText(a, s);  // fails for Null only
  if (b.type != Type::Null) {
    if (b.type == Type::String) {
      if (s.size() + b.s.size() > kMaxStringBytes) return kErrOutOfStringSpace;
      s += b.s;
    } else {
      std::string t;
      asText(b, t);
      s += t;
    }
  }
  // The evaluation is charged one work unit per byte of the joined text, on top of the per-node
  // charge.
  if (!withinBudget(state, s.size())) return kErrOutOfMemory;
  return setString(out, std::move(s));
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
int compareReal(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }
// Number against string: a string literal is read as a number (a date when
// the number is a date; a Boolean against a text that is no number compares
// as text); a number literal is written as text; otherwise the number is the
// smaller. Returns the error number; `order` gets the sign of n - s.
int compareMixed(const Value& n, const Value& s, int& order) {
  // Only a string literal is read as a number. Against a Date it is tried as date text first, then
  // as a number.
  if (s.literal) {
    double x;
    if (n.type == Type::Date) {
      if (!parseDateText(s.s, false, x) && !textToNumber(s.s, x)) return kErrTypeMismatch;
    } else if (!textToNumber(s.s, x)) {
      // A Boolean meets a text that is no number as its own text: "" = True is False.
      if (n.type != Type::Boolean) return kErrTypeMismatch;
      order = sign(toText(n).compare(s.s));
      return 0;
    }
    Num y;
    if (int e = numeric(n, y)) return e;
    order = compareReal(y.real(), x);
    return 0;
  }
  // A number literal against a non-literal string compares as text. A non-literal number is always
  // ordered before a non-literal string.
  order = n.literal ? sign(toText(n).compare(s.s)) : -1;
  return 0;
}

// The error number; `order` gets the sign of a - b.
int compareValues(const Value& a, const Value& b, int& order) {
  bool as = a.type == Type::String, bs = b.type == Type::String;
  // Text against Empty: an empty string equals Empty, and any other text is greater.
  if (as && bs) order = sign(a.s.compare(b.s));
  else if (as && b.type == Type::Empty) order = a.s.empty() ? 0 : 1;
  else if (bs && a.type == Type::Empty) order = b.s.empty() ? 0 : -1;
  else if (as) {
    // compareMixed takes the number first, so a left-hand string is passed second and the sign is
    // flipped.
    if (int e = compareMixed(b, a, order)) return e;
    order = -order;
  } else if (bs) {
    return compareMixed(a, b, order);
  } else {
    Num x, y;
    if (int e = numerics(a, b, x, y)) return e;
    order = compareReal(x.real(), y.real());
  }
  return 0;
}

int comparison(Op op, const Value& a, const Value& b, Value& out) {
  if (a.type == Type::Null || b.type == Type::Null) return setNull(out);
  int c = 0;
  if (int e = compareValues(a, b, c)) return e;
  switch (op) {
    case Op::Eq: return setBoolean(out, c == 0);
    case Op::Ne: return setBoolean(out, c != 0);
    case Op::Lt: return setBoolean(out, c < 0);
    case Op::Gt: return setBoolean(out, c > 0);
    case Op::Le: return setBoolean(out, c <= 0);
    // The remaining case is Ge, the last comparison operator that binaryOp sends here.
    default: return setBoolean(out, c >= 0);
  }
}

std::int32_t bitwise(Op op, std::int32_t x, std::int32_t y) {
  switch (op) {
    case Op::And: return x & y;
    case Op::Or: return x | y;
    case Op::Xor: return x ^ y;
    case Op::Eqv: return ~(x ^ y);
    // Imp is (Not x) Or y: True Imp False is ~(-1) | 0, which is 0.
    default: return ~x | y;  // Imp
  }
}

int setTypedWhole(Value& out, const Value& like, std::int32_t n) {
  // A Boolean known operand keeps a Boolean result, and Integer, Empty or Boolean keep Integer.
  // Any other type gives a Long.
  if (like.type == Type::Boolean) return setBoolean(out, n != 0);
  return smallWhole(like) ? setInteger(out, n) : setLong(out, n);
}

// Null is "unknown": a result that the known operand decides is returned.
int logicWithNull(Op op, const Value& a, const Value& b, Value& out) {
  bool an = a.type == Type::Null;
  const Value& known = an ? b : a;
  if (known.type == Type::Null) return setNull(out);
  std::int32_t k;
  // Only the exact values 0 and -1 decide. For example, Null And False is False, Null Or True is
  // True, and Null And 2 stays Null.
  if (int e = asLongRounded(known, k)) return e;
  switch (op) {
    case Op::And:
      if (k == 0) return setTypedWhole(out, known, 0);
      break;
    case Op::Or:
      if (k == -1) return setTypedWhole(out, known, -1);
      break;
    case Op::Imp:
      if (an && k == -1) return setTypedWhole(out, known, -1);  // Null Imp True
      if (!an && k == 0) return setTypedWhole(out, known, -1);  // False Imp Null
      break;
    // Xor and Eqv can never be decided by one operand, so with Null they always give Null.
    default: break;
  }
  return setNull(out);
}

int logic(Op op, const Value& a, const Value& b, Value& out) {
  if (a.type == Type::Null || b.type == Type::Null) return logicWithNull(op, a, b, out);
  std::int32_t x, y;
  if (int e = longs(a, b, x, y)) return e;
  std::int32_t r = bitwise(op, x, y);
  // Two Booleans give a Boolean, and two small wholes give an Integer cut to 16 bits. Anything
  // else gives a Long, so True And 5 is the Integer 5.
  if (a.type == Type::Boolean && b.type == Type::Boolean) return setBoolean(out, r != 0);
  if (smallWhole(a) && smallWhole(b)) return setInteger(out, static_cast<std::int16_t>(r));
  return setLong(out, r);
}

}  // namespace

int negate(const Value& v, Value& out) {
  switch (v.type) {
    case Type::Null: return setNull(out);
    case Type::Empty: return setInteger(out, 0);
    case Type::Boolean:
    // Negating widens at the edges: -(-32768) becomes the Long 32768, and True (-1) becomes the
    // Integer 1.
    case Type::Integer: return setWhole(out, -static_cast<long long>(v.i));
    // For example, -(-2147483648) does not fit a Long and becomes a Double.
    case Type::Long: return wholeOfRank(Rank::Long, -static_cast<long long>(v.i), out);
    case Type::Single: return setSingle(out, -v.d);
    case Type::Double: return setDouble(out, -v.d);
    // Negating a Date gives the negated serial, which setDate range-checks.
    case Type::Date: return setDate(out, -v.d);
    case Type::String: {
      double x;
      if (int e = asDouble(v, x)) return e;
      return setDouble(out, -x);
    }
  }
  return setNull(out);
}

// This form is used by plainNumberLiteral to apply a leading minus.
Result negate(const Value& v) {
  Result r;
  r.error = negate(v, r.value);
  return r;
}

int applyNot(const Value& v, Value& out) {
  switch (v.type) {
    case Type::Null: return setNull(out);
    case Type::Boolean: return setBoolean(out, v.i == 0);
    case Type::Empty:
    // Not on an Integer or Empty flips all bits: Not 0 is -1 and Not 5 is -6, still an Integer.
    case Type::Integer: return setInteger(out, ~v.i);
    default: {
      std::int32_t n;
      // Other types are first converted by asLongRounded, so the result is a Long.
      if (int e = asLongRounded(v, n)) return e;
      return setLong(out, ~n);
    }
  }
}

int binaryOp(Op op, const Value& a, const Value& b, EvalState& state, Value& out) {
  switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul: return arithmetic(op, a, b, out);
    case Op::Div: return divide(a, b, out);
    case Op::IntDiv:
    case Op::Mod: return integerDivision(op, a, b, out);
    case Op::Pow: return power(a, b, out);
    case Op::Concat: return concat(a, b, state, out);
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: return comparison(op, a, b, out);
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Eqv:
    case Op::Imp: return logic(op, a, b, out);
    default: break;
  }
  // Any op not handled above is reported as a syntax error.
  return kErrSyntax;
}

}  // namespace vantor::script
