#pragma once
// Port: evaluation of the expression of a "式" item.
#include <string>

namespace vantor {

class ItemTable;

class ScriptEngine {
 public:
  virtual ~ScriptEngine() = default;
  // Evaluates `expression` (field 5 of a "式" record) in an environment where
  // every record with a short name (field 3) defines that name from its value
  // text (field 4). Returns the result as text, or "0" when the evaluation
  // failed.
  virtual std::string evaluate(const std::string& expression, const ItemTable& items) = 0;
};

}  // namespace vantor
