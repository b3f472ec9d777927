// Operators with the language's coercions and result types.
#include <cmath>
#include <cstdint>

#include "builtins.h"

namespace vantor::script {

bool withinBudget(EvalState& state, std::uint64_t units) {
  state.work += units;
  return state.work <= kWorkBudget;
}

void charge(EvalState& state, std::uint64_t units) {
  if (!withinBudget(state, units)) throw ScriptError{kErrOutOfMemory};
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

// The error number, 0 when `out` holds v as a number.
int numeric(const Value& v, Num& out) {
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
int numerics(const Value& a, const Value& b, Num& x, Num& y) {
  if (int e = numeric(a, x)) return e;
  return numeric(b, y);
}

Rank promote(Rank a, Rank b) {
  if ((a == Rank::Single && b == Rank::Long) || (a == Rank::Long && b == Rank::Single)) return Rank::Double;
  return a > b ? a : b;
}

Value wholeOfRank(Rank r, long long n) {
  if (r == Rank::Integer) return wholeNumber(n);  // overflow promotes: Integer -> Long -> Double
  if (n >= INT32_MIN && n <= INT32_MAX) return Value::longValue(static_cast<std::int32_t>(n));
  return checkedDouble(static_cast<double>(n)).value;  // finite: never fails
}

Result realOfRank(Rank r, double x) {
  if (r == Rank::Single && std::isfinite(x) && std::fabs(x) <= 3.4028234663852886e38) return checkedSingle(x);
  return checkedDouble(x);
}

Result arithmetic(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  if (op == Op::Add) {
    if (a.type == Type::String && (b.type == Type::String || b.type == Type::Empty)) return checkedString(a.s + b.s);
    if (a.type == Type::Empty && b.type == Type::String) return checkedString(b.s);
  }
  Num x, y;
  if (int e = numerics(a, b, x, y)) return Result::failure(e);
  Rank r = promote(x.rank, y.rank);
  if (r <= Rank::Long) {
    long long n = op == Op::Add ? x.i + y.i : op == Op::Sub ? x.i - y.i : x.i * y.i;
    return wholeOfRank(r, n);
  }
  double dx = x.real(), dy = y.real();
  double res = op == Op::Add ? dx + dy : op == Op::Sub ? dx - dy : dx * dy;
  bool date = (op == Op::Add && (x.isDate || y.isDate)) || (op == Op::Sub && x.isDate != y.isDate);
  if (date) return checkedDate(res);
  return realOfRank(r, res);
}

Result divide(const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  Num x, y;
  if (int e = numerics(a, b, x, y)) return Result::failure(e);
  double dx = x.real(), dy = y.real();
  if (dy == 0) return Result::failure(dx == 0 ? kErrOverflow : kErrDivisionByZero);
  bool single = (x.rank == Rank::Single || y.rank == Rank::Single) && x.rank != Rank::Long && y.rank != Rank::Long &&
                x.rank != Rank::Double && y.rank != Rank::Double;
  return realOfRank(single ? Rank::Single : Rank::Double, dx / dy);
}

bool smallWhole(const Value& v) { return v.type == Type::Empty || v.type == Type::Boolean || v.type == Type::Integer; }

// Both operands as Long, the left one first.
int longs(const Value& a, const Value& b, std::int32_t& x, std::int32_t& y) {
  if (int e = asLongRounded(a, x)) return e;
  return asLongRounded(b, y);
}

Result integerDivision(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  std::int32_t lx, ly;
  if (int e = longs(a, b, lx, ly)) return Result::failure(e);
  long long x = lx, y = ly;
  if (y == 0) return Result::failure(kErrDivisionByZero);
  long long n = op == Op::IntDiv ? x / y : x % y;
  if (smallWhole(a) && smallWhole(b)) return wholeNumber(n);
  if (n > INT32_MAX) return Result::failure(kErrOverflow);
  return Value::longValue(static_cast<std::int32_t>(n));
}

Result power(const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  Num nx, ny;
  if (int e = numerics(a, b, nx, ny)) return Result::failure(e);
  double x = nx.real(), y = ny.real();
  if (x == 0 && y < 0) return Result::failure(kErrInvalidCall);
  double r = std::pow(x, y);
  if (std::isnan(r)) return Result::failure(kErrInvalidCall);
  return checkedDouble(r);
}

Result concat(const Value& a, const Value& b, EvalState& state) {
  if (a.type == Type::Null && b.type == Type::Null) return Value::null();
  std::string s;
  if (a.type != Type::Null) asText(a, s);  // fails for Null only
  if (b.type != Type::Null) {
    if (b.type == Type::String) {
      if (s.size() + b.s.size() > kMaxStringBytes) return Result::failure(kErrOutOfStringSpace);
      s += b.s;
    } else {
      std::string t;
      asText(b, t);
      s += t;
    }
  }
  if (!withinBudget(state, s.size())) return Result::failure(kErrOutOfMemory);
  return checkedString(std::move(s));
}

int sign(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }
int compareReal(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }

// Number against string: a string literal is read as a number (a date when
// the number is a date; a Boolean against a text that is no number compares
// as text); a number literal is written as text; otherwise the number is the
// smaller. Returns the error number; `order` gets the sign of n - s.
int compareMixed(const Value& n, const Value& s, int& order) {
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
  order = n.literal ? sign(toText(n).compare(s.s)) : -1;
  return 0;
}

// The error number; `order` gets the sign of a - b.
int compareValues(const Value& a, const Value& b, int& order) {
  bool as = a.type == Type::String, bs = b.type == Type::String;
  if (as && bs) order = sign(a.s.compare(b.s));
  else if (as && b.type == Type::Empty) order = a.s.empty() ? 0 : 1;
  else if (bs && a.type == Type::Empty) order = b.s.empty() ? 0 : -1;
  else if (as) {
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

Result comparison(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return Value::null();
  int c = 0;
  if (int e = compareValues(a, b, c)) return Result::failure(e);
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
Result logicWithNull(Op op, const Value& a, const Value& b) {
  bool an = a.type == Type::Null;
  const Value& known = an ? b : a;
  if (known.type == Type::Null) return Value::null();
  std::int32_t k;
  if (int e = asLongRounded(known, k)) return Result::failure(e);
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

Result logic(Op op, const Value& a, const Value& b) {
  if (a.type == Type::Null || b.type == Type::Null) return logicWithNull(op, a, b);
  std::int32_t x, y;
  if (int e = longs(a, b, x, y)) return Result::failure(e);
  std::int32_t r = bitwise(op, x, y);
  if (a.type == Type::Boolean && b.type == Type::Boolean) return Value::boolean(r != 0);
  if (smallWhole(a) && smallWhole(b)) return Value::integer(static_cast<std::int16_t>(r));
  return Value::longValue(r);
}

}  // namespace

Result negate(const Value& v) {
  switch (v.type) {
    case Type::Null: return Value::null();
    case Type::Empty: return Value::integer(0);
    case Type::Boolean:
    case Type::Integer: return wholeNumber(-static_cast<long long>(v.i));
    case Type::Long: return wholeOfRank(Rank::Long, -static_cast<long long>(v.i));
    case Type::Single: return checkedSingle(-v.d);
    case Type::Double: return checkedDouble(-v.d);
    case Type::Date: return checkedDate(-v.d);
    case Type::String: {
      double x;
      if (int e = asDouble(v, x)) return Result::failure(e);
      return checkedDouble(-x);
    }
  }
  return Value::null();
}

Result applyNot(const Value& v) {
  switch (v.type) {
    case Type::Null: return Value::null();
    case Type::Boolean: return Value::boolean(v.i == 0);
    case Type::Empty:
    case Type::Integer: return Value::integer(~v.i);
    default: {
      std::int32_t n;
      if (int e = asLongRounded(v, n)) return Result::failure(e);
      return Value::longValue(~n);
    }
  }
}

Result binaryOp(Op op, const Value& a, const Value& b, EvalState& state) {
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
  return Result::failure(kErrSyntax);
}

}  // namespace vantor::script
