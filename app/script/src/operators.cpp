// Operators with the language's coercions and result types.
#include <cmath>
#include <cstdint>

#include "builtins.h"

namespace vantor::script {

void charge(EvalState& state, std::uint64_t units) {
  state.work += units;
  if (state.work > kWorkBudget) throw ScriptError{kErrOutOfMemory};
}

namespace {

// Numeric ranks in promotion order.
enum class Rank { Integer, Long, Single, Double };

struct Num {
  Rank rank;
  long long i;
  double d;
  bool isDate;
  double real() const { return rank <= Rank::Long ? static_cast<double>(i) : d; }
};

Num numeric(const Value& v) {
  switch (v.type) {
    case Type::Empty: return {Rank::Integer, 0, 0, false};
    case Type::Boolean:
    case Type::Integer: return {Rank::Integer, v.i, 0, false};
    case Type::Long: return {Rank::Long, v.i, 0, false};
    case Type::Single: return {Rank::Single, 0, v.d, false};
    case Type::Double: return {Rank::Double, 0, v.d, false};
    case Type::Date: return {Rank::Double, 0, v.d, true};
    case Type::String: return {Rank::Double, 0, toDouble(v), false};
    case Type::Null: break;
  }
  throw ScriptError{kErrInvalidUseOfNull};
}

Rank promote(Rank a, Rank b) {
  if ((a == Rank::Single && b == Rank::Long) || (a == Rank::Long && b == Rank::Single)) return Rank::Double;
  return a > b ? a : b;
}

Value wholeOfRank(Rank r, long long n) {
  if (r == Rank::Integer) return wholeNumber(n);  // overflow promotes: Integer -> Long -> Double
  if (n >= INT32_MIN && n <= INT32_MAX) return Value::longValue(static_cast<std::int32_t>(n));
  return Value::dbl(static_cast<double>(n));
}

Value realOfRank(Rank r, double x) {
  if (r == Rank::Single && std::isfinite(x) && std::fabs(x) <= 3.4028234663852886e38) return Value::single(x);
  return Value::dbl(x);
}

Value arithmetic(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  if (op == Op::Add) {
    if (a.type == Type::String && (b.type == Type::String || b.type == Type::Empty)) {
      if (a.s.size() + b.s.size() > kMaxStringBytes) throw ScriptError{kErrOutOfStringSpace};
      return Value::string(a.s + b.s);
    }
    if (a.type == Type::Empty && b.type == Type::String) return Value::string(b.s);
  }
  Num x = numeric(a), y = numeric(b);
  Rank r = promote(x.rank, y.rank);
  if (r <= Rank::Long) {
    long long n = op == Op::Add ? x.i + y.i : op == Op::Sub ? x.i - y.i : x.i * y.i;
    return wholeOfRank(r, n);
  }
  double dx = x.real(), dy = y.real();
  double res = op == Op::Add ? dx + dy : op == Op::Sub ? dx - dy : dx * dy;
  bool date = (op == Op::Add && (x.isDate || y.isDate)) || (op == Op::Sub && x.isDate != y.isDate);
  if (date) return Value::date(res);
  return realOfRank(r, res);
}

Value divide(const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  Num x = numeric(a), y = numeric(b);
  double dx = x.real(), dy = y.real();
  if (dy == 0) throw ScriptError{dx == 0 ? kErrOverflow : kErrDivisionByZero};
  bool single = (x.rank == Rank::Single || y.rank == Rank::Single) && x.rank != Rank::Long && y.rank != Rank::Long &&
                x.rank != Rank::Double && y.rank != Rank::Double;
  return realOfRank(single ? Rank::Single : Rank::Double, dx / dy);
}

bool smallWhole(const Value& v) { return v.type == Type::Empty || v.type == Type::Boolean || v.type == Type::Integer; }

Value integerDivision(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  long long x = toLongRounded(a), y = toLongRounded(b);
  if (y == 0) throw ScriptError{kErrDivisionByZero};
  long long n = op == Op::IntDiv ? x / y : x % y;
  if (smallWhole(a) && smallWhole(b)) return wholeNumber(n);
  if (n > INT32_MAX) throw ScriptError{kErrOverflow};
  return Value::longValue(static_cast<std::int32_t>(n));
}

Value power(const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  double x = numeric(a).real(), y = numeric(b).real();
  if (x == 0 && y < 0) throw ScriptError{kErrInvalidCall};
  double r = std::pow(x, y);
  if (std::isnan(r)) throw ScriptError{kErrInvalidCall};
  return Value::dbl(r);
}

Value concat(const Value& a, const Value& b, EvalState& state) {
  if (a.type == Type::Null && b.type == Type::Null) return Value::null();
  std::string s = a.type == Type::Null ? std::string() : toText(a);
  if (b.type != Type::Null) {
    if (b.type == Type::String) {
      if (s.size() + b.s.size() > kMaxStringBytes) throw ScriptError{kErrOutOfStringSpace};
      s += b.s;
    } else {
      s += toText(b);
    }
  }
  charge(state, s.size());
  return Value::string(std::move(s));
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
int compareReal(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }

// Number against string: a string literal is read as a number (a date when
// the number is a date; a Boolean against a text that is no number compares
// as text); a number literal is written as text; otherwise the number is the
// smaller.
int compareMixed(const Value& n, const Value& s) {
  if (s.literal) {
    double x;
    if (n.type == Type::Date) {
      if (!parseDateText(s.s, false, x) && !textToNumber(s.s, x)) throw ScriptError{kErrTypeMismatch};
    } else if (!textToNumber(s.s, x)) {
      // A Boolean meets a text that is no number as its own text: "" = True is False.
      if (n.type == Type::Boolean) return sign(toText(n).compare(s.s));
      throw ScriptError{kErrTypeMismatch};
    }
    return compareReal(numeric(n).real(), x);
  }
  if (n.literal) return sign(toText(n).compare(s.s));
  return -1;
}

int compareValues(const Value& a, const Value& b) {
  bool as = a.type == Type::String, bs = b.type == Type::String;
  if (as && bs) return sign(a.s.compare(b.s));
  if (as && b.type == Type::Empty) return a.s.empty() ? 0 : 1;
  if (bs && a.type == Type::Empty) return b.s.empty() ? 0 : -1;
  if (as) return -compareMixed(b, a);
  if (bs) return compareMixed(a, b);
  return compareReal(numeric(a).real(), numeric(b).real());
}

Value comparison(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  int c = compareValues(a, b);
  switch (op) {
    case Op::Eq: return Value::boolean(c == 0);
    case Op::Ne: return Value::boolean(c != 0);
    case Op::Lt: return Value::boolean(c < 0);
    case Op::Gt: return Value::boolean(c > 0);
    case Op::Le: return Value::boolean(c <= 0);
    default: return Value::boolean(c >= 0);
  }
}

std::int32_t bitwise(Op op, std::int32_t x, std::int32_t y) {
  switch (op) {
    case Op::And: return x & y;
    case Op::Or: return x | y;
    case Op::Xor: return x ^ y;
    case Op::Eqv: return ~(x ^ y);
    default: return ~x | y;  // Imp
  }
}

Value typedWhole(const Value& like, std::int32_t n) {
  if (like.type == Type::Boolean) return Value::boolean(n != 0);
  return smallWhole(like) ? Value::integer(n) : Value::longValue(n);
}

// Null is "unknown": a result that the known operand decides is returned.
Value logicWithNull(Op op, const Value& a, const Value& b) {
  bool an = a.type == Type::Null;
  const Value& known = an ? b : a;
  if (known.type == Type::Null) return Value::null();
  std::int32_t k = toLongRounded(known);
  switch (op) {
    case Op::And:
      if (k == 0) return typedWhole(known, 0);
      break;
    case Op::Or:
      if (k == -1) return typedWhole(known, -1);
      break;
    case Op::Imp:
      if (an && k == -1) return typedWhole(known, -1);  // Null Imp True
      if (!an && k == 0) return typedWhole(known, -1);  // False Imp Null
      break;
    default: break;
  }
  return Value::null();
}

Value logic(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return logicWithNull(op, a, b);
  std::int32_t x = toLongRounded(a), y = toLongRounded(b);
  std::int32_t r = bitwise(op, x, y);
  if (a.type == Type::Boolean && b.type == Type::Boolean) return Value::boolean(r != 0);
  if (smallWhole(a) && smallWhole(b)) return Value::integer(static_cast<std::int16_t>(r));
  return Value::longValue(r);
}

}  // namespace

Value negate(const Value& v) {
  switch (v.type) {
    case Type::Null: return Value::null();
    case Type::Empty: return Value::integer(0);
    case Type::Boolean:
    case Type::Integer: return wholeNumber(-static_cast<long long>(v.i));
    case Type::Long: return wholeOfRank(Rank::Long, -static_cast<long long>(v.i));
    case Type::Single: return Value::single(-v.d);
    case Type::Double: return Value::dbl(-v.d);
    case Type::Date: return Value::date(-v.d);
    case Type::String: return Value::dbl(-toDouble(v));
  }
  return Value::null();
}

Value applyNot(const Value& v) {
  switch (v.type) {
    case Type::Null: return Value::null();
    case Type::Boolean: return Value::boolean(v.i == 0);
    case Type::Empty:
    case Type::Integer: return Value::integer(~v.i);
    default: return Value::longValue(~toLongRounded(v));
  }
}

Value binaryOp(Op op, const Value& a, const Value& b, EvalState& state) {
  switch (op) {
    case Op::Add:
    case Op::Sub:
    case Op::Mul: return arithmetic(op, a, b);
    case Op::Div: return divide(a, b);
    case Op::IntDiv:
    case Op::Mod: return integerDivision(op, a, b);
    case Op::Pow: return power(a, b);
    case Op::Concat: return concat(a, b, state);
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: return comparison(op, a, b);
    case Op::And:
    case Op::Or:
    case Op::Xor:
    case Op::Eqv:
    case Op::Imp: return logic(op, a, b);
    default: break;
  }
  throw ScriptError{kErrSyntax};
}

}  // namespace vantor::script
