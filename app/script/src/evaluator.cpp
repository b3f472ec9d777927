#include "vantor/script/evaluator.h"

#include <utility>

#include "builtins.h"

namespace vantor::script {

namespace {

// `out = v` for a default `out`: only a string has text to copy.
inline void copyInto(Value& out, const Value& v) {
  if (v.type == Type::String) {
    out = v;
    return;
  }
  out.type = v.type;
  out.literal = v.literal;
  out.i = v.i;
  out.d = v.d;
}

class Evaluator {
 public:
  Evaluator(const Expression& e, const Environment& env, EvalState& st) : e_(e), env_(env), st_(st) {}

  // Writes the value of node `index` into `out`, a default Value on entry,
  // and returns 0, or the number of the first error met on the way there.
  int eval(std::int32_t index, Value& out) {
    const Node& n = e_.nodes[static_cast<std::size_t>(index)];
    if (!withinBudget(st_, 1)) return kErrOutOfMemory;
    switch (n.op) {
      case Op::Literal: copyInto(out, e_.constants[static_cast<std::size_t>(n.a)]); return 0;
      case Op::Var: {
        auto id = static_cast<std::size_t>(n.a);
        if (id >= env_.size || !env_.defined[id]) return kErrUndefinedVariable;
        copyInto(out, env_.values[id]);
        return 0;
      }
      case Op::Err: out = Value::longValue(0); return 0;  // Err.Number: no error is pending
      case Op::ErrMember: out = n.fn == 0 || n.fn == 4 ? Value::longValue(0) : Value::string(""); return 0;
      case Op::Call: {
        Value args[6];
        for (int k = 0; k < n.argc; ++k)
          if (int e = eval(e_.args[static_cast<std::size_t>(n.a + k)], args[k])) return e;
        Result r = callBuiltin(static_cast<Fn>(n.fn), args, n.argc, st_);
        if (r.failed()) return r.error;
        out = std::move(r.value);
        return 0;
      }
      case Op::Neg: {
        Value v;
        if (int e = eval(n.a, v)) return e;
        return negate(v, out);
      }
      case Op::Plus: {
        if (int e = eval(n.a, out)) return e;
        out.literal = false;
        return 0;
      }
      case Op::Not: {
        Value v;
        if (int e = eval(n.a, v)) return e;
        return applyNot(v, out);
      }
      default: {
        Value l, r;
        if (int e = eval(n.a, l)) return e;
        if (int e = eval(n.b, r)) return e;
        return binaryOp(n.op, l, r, st_, out);
      }
    }
  }

 private:
  const Expression& e_;
  const Environment& env_;
  EvalState& st_;
};

}  // namespace

Result evaluate(const Expression& expression, const Environment& env, EvalState& state) {
  Evaluator ev(expression, env, state);
  Result r;
  try {
    r.error = ev.eval(expression.root, r.value);
  } catch (const ScriptError& e) {
    r.error = e.number;  // from a built-in function
  }
  if (r.failed()) r.value = Value();
  r.value.literal = false;
  return r;
}

}  // namespace vantor::script
