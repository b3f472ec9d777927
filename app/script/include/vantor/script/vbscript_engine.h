#pragma once
// The script engine of "式" items: our own VBScript expression interpreter.
//
// The environment of an evaluation is, by definition, built afresh from the
// item table: "Option Explicit", then for every record with a short name the
// assignment "name=value" (value text read as an expression over the names
// defined so far; an empty value is 0; an assignment that fails defines
// nothing). The expression is evaluated, and evaluated again when the first
// evaluation succeeded; the second result is the value.
//
// VbScriptEngine gives exactly that result without rebuilding: every text is
// parsed once, and the environment is kept between evaluations and brought
// up to date from the records that changed.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vantor/core/script_engine.h"

namespace vantor {
class Clock;
}

namespace vantor::script {

struct Outcome {
  std::string text;  // CStr of the result; "0" on error
  int error = 0;     // the run-time error number, 0 on success
};

class VbScriptEngine final : public ScriptEngine {
 public:
  explicit VbScriptEngine(Clock& clock);
  ~VbScriptEngine() override;
  VbScriptEngine(const VbScriptEngine&) = delete;
  VbScriptEngine& operator=(const VbScriptEngine&) = delete;

  std::string evaluate(const std::string& expression, const ItemTable& items) override;
  Outcome evaluateDetailed(const std::string& expression, const ItemTable& items);

  // Texts parsed so far (expressions and value texts): each text of the
  // current table is parsed once, however many there are.
  std::uint64_t parses() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The same evaluation done the plain way: a new environment from these
// (short name, value text) pairs, in order, for this one evaluation.
Outcome evaluateFresh(const std::string& expression,
                      const std::vector<std::pair<std::string, std::string>>& definitions, Clock& clock);

}  // namespace vantor::script
