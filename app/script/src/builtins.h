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

void charge(EvalState& state, std::uint64_t units);

Value negate(const Value& v);
Value applyNot(const Value& v);
Value binaryOp(Op op, const Value& a, const Value& b, EvalState& state);
Value callBuiltin(Fn fn, Value* args, int argc, EvalState& state);

}  // namespace vantor::script
