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
bool withinBudget(EvalState& state, std::uint64_t units);
void charge(EvalState& state, std::uint64_t units);

// The operators hand their failures back in the Result.
Result negate(const Value& v);
Result applyNot(const Value& v);
Result binaryOp(Op op, const Value& a, const Value& b, EvalState& state);
// The numeric built-in functions hand their failures back in the Result;
// the text and date functions may still throw ScriptError.
Result callBuiltin(Fn fn, Value* args, int argc, EvalState& state);

}  // namespace vantor::script
