#include "vantor/script/evaluator.h"

#include <utility>

#include "builtins.h"

namespace vantor::script {

namespace {

class Evaluator {
 public:
  Evaluator(const Expression& e, const Environment& env, EvalState& st) : e_(e), env_(env), st_(st) {}

  // The value of node `index`, or the first error met on the way there.
  Result eval(std::int32_t index) {
    const Node& n = e_.nodes[static_cast<std::size_t>(index)];
    if (!withinBudget(st_, 1)) return Result::failure(kErrOutOfMemory);
    switch (n.op) {
      case Op::Literal: return e_.constants[static_cast<std::size_t>(n.a)];
      case Op::Var: {
        auto id = static_cast<std::size_t>(n.a);
        if (id >= env_.size || !env_.defined[id]) return Result::failure(kErrUndefinedVariable);
        return env_.values[id];
      }
      case Op::Err: return Value::longValue(0);  // Err.Number: no error is pending
      case Op::ErrMember: return n.fn == 0 || n.fn == 4 ? Value::longValue(0) : Value::string("");
      case Op::Call: {
        Value args[6];
        for (int k = 0; k < n.argc; ++k) {
          Result r = eval(e_.args[static_cast<std::size_t>(n.a + k)]);
          if (r.failed()) return r;
          args[k] = std::move(r.value);
        }
        return callBuiltin(static_cast<Fn>(n.fn), args, n.argc, st_);
      }
      case Op::Neg: {
        Result r = eval(n.a);
        return r.failed() ? r : negate(r.value);
      }
      case Op::Plus: {
        Result r = eval(n.a);
        r.value.literal = false;
        return r;
      }
      case Op::Not: {
        Result r = eval(n.a);
        return r.failed() ? r : applyNot(r.value);
      }
      default: {
        Result l = eval(n.a);
        if (l.failed()) return l;
        Result r = eval(n.b);
        if (r.failed()) return r;
        return binaryOp(n.op, l.value, r.value, st_);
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
    r = ev.eval(expression.root);
  } catch (const ScriptError& e) {
    return Result::failure(e.number);  // from a built-in function
  }
  r.value.literal = false;
  return r;
}

}  // namespace vantor::script
