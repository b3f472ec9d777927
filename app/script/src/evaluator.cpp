#include "vantor/script/evaluator.h"

#include "builtins.h"

namespace vantor::script {

namespace {

class Evaluator {
 public:
  Evaluator(const Expression& e, const Environment& env, EvalState& st) : e_(e), env_(env), st_(st) {}

  Value eval(std::int32_t index) {
    const Node& n = e_.nodes[static_cast<std::size_t>(index)];
    charge(st_, 1);
    switch (n.op) {
      case Op::Literal: return e_.constants[static_cast<std::size_t>(n.a)];
      case Op::Var: {
        auto id = static_cast<std::size_t>(n.a);
        if (id >= env_.size || !env_.defined[id]) throw ScriptError{kErrUndefinedVariable};
        return env_.values[id];
      }
      case Op::Err: return Value::longValue(0);  // Err.Number: no error is pending
      case Op::ErrMember: return n.fn == 0 || n.fn == 4 ? Value::longValue(0) : Value::string("");
      case Op::Call: {
        Value args[6];
        for (int k = 0; k < n.argc; ++k) args[k] = eval(e_.args[static_cast<std::size_t>(n.a + k)]);
        return callBuiltin(static_cast<Fn>(n.fn), args, n.argc, st_);
      }
      case Op::Neg: return negate(eval(n.a));
      case Op::Plus: {
        Value v = eval(n.a);
        v.literal = false;
        return v;
      }
      case Op::Not: return applyNot(eval(n.a));
      default: {
        Value l = eval(n.a);
        Value r = eval(n.b);
        return binaryOp(n.op, l, r, st_);
      }
    }
  }

 private:
  const Expression& e_;
  const Environment& env_;
  EvalState& st_;
};

}  // namespace

Value evaluate(const Expression& expression, const Environment& env, EvalState& state) {
  Evaluator ev(expression, env, state);
  Value v = ev.eval(expression.root);
  v.literal = false;
  return v;
}

}  // namespace vantor::script
