#pragma once
// Evaluation of a parsed expression against a set of variables.
#include <cstdint>

#include "vantor/script/expression.h"
#include "vantor/script/value.h"

namespace vantor {
class Clock;
}

namespace vantor::script {

// Variables by name id: values[id] holds a value when defined[id] != 0.
struct Environment {
  const Value* values = nullptr;
  const std::uint8_t* defined = nullptr;
  std::size_t size = 0;
};

// Seed of the random number generator of a fresh script environment.
inline constexpr std::uint32_t kRndSeed = 0x50000;
// Work allowed for one evaluation: nodes visited plus bytes of strings made
// or searched. Past it the evaluation fails with kErrOutOfMemory.
inline constexpr std::uint64_t kWorkBudget = 64ull << 20;

struct EvalState {
  Clock* clock = nullptr;  // Now, Date, Time; without one they fail (kErrInvalidCall)
  std::uint32_t rnd = kRndSeed;
  std::uint64_t work = 0;
};

// The value, or the number of the run-time error that stopped the evaluation.
Result evaluate(const Expression& expression, const Environment& env, EvalState& state);

// The next value of the generator (Rnd with no argument).
float nextRandom(std::uint32_t& seed);

}  // namespace vantor::script
