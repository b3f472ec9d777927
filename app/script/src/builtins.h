#pragma once
// Internal: operators and built-in functions of the interpreter.
#include <string>

#include "vantor/script/evaluator.h"

namespace vantor::script {

struct Builtin {
  const char* name;  // lower case
  Fn fn;
  int minArgs;
  int maxArgs;
  bool isVolatile;
};

const Builtin* findBuiltin(const std::string& folded);

// Adds work to the evaluation's account: false (withinBudget) or a thrown
// kErrOutOfMemory (charge) once the budget is spent.
inline bool withinBudget(EvalState& state, std::uint64_t units) {
  state.work += units;
  return state.work <= kWorkBudget;
}
void charge(EvalState& state, std::uint64_t units);

// The operators write their value into `out`, a default Value on entry, and
// return the error number, 0 on success (when they fail `out` stays as it was).
int negate(const Value& v, Value& out);
int applyNot(const Value& v, Value& out);
int binaryOp(Op op, const Value& a, const Value& b, EvalState& state, Value& out);
// The same for the parser: the failure in the Result.
Result negate(const Value& v);
// The numeric built-in functions hand their failures back in the Result;
// the text and date functions may still throw ScriptError.
Result callBuiltin(Fn fn, Value* args, int argc, EvalState& state);

}  // namespace vantor::script
