// Parser and evaluator of "式" expressions on arbitrary input.
//
// Input: "expression\nvalue1\nvalue2...". The value lines define the names
// a, b, c... in an item table, the expression is evaluated by the engine,
// and the result must equal that of a fresh environment.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantor/base/fields.h"
#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/script/vbscript_engine.h"

namespace {

class FixedClock final : public vantor::Clock {
 public:
  vantor::DateTime now() override { return {2024, 3, 5, 7, 8, 9}; }
  std::int64_t uptimeMs() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  std::size_t p = 0;
  while (lines.size() < 9) {
    std::size_t e = input.find('\n', p);
    lines.push_back(input.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (e == std::string::npos) break;
    p = e + 1;
  }
  FixedClock clock;
  vantor::ItemTable items;
  std::vector<std::pair<std::string, std::string>> defs;
  int n = static_cast<int>(lines.size()) - 1;
  items.resize(n);
  for (int i = 1; i <= n; ++i) {
    std::string name(1, static_cast<char>('a' + (i - 1) % 4));  // names repeat: later ones redefine
    const std::string& value = lines[static_cast<std::size_t>(i)];
    if (value.find('\t') != std::string::npos) continue;
    items.set(i - 1,
              vantor::ItemRecord::parse(vantor::joinFields({std::to_string(i), "x", "式", name, value, "", ""}, '\t')));
    defs.emplace_back(name, value);
  }
  vantor::script::VbScriptEngine engine(clock);
  vantor::script::Outcome cached = engine.evaluateDetailed(lines[0], items);
  vantor::script::Outcome again = engine.evaluateDetailed(lines[0], items);
  vantor::script::Outcome fresh = vantor::script::evaluateFresh(lines[0], defs, clock);
  if (cached.text != fresh.text || cached.error != fresh.error || again.text != cached.text) std::abort();
  // Then the values move round by one, written one at a time as a cycle
  // writes them: the engine catches up with each write.
  for (int i = 1; i <= n; ++i) {
    const int from = i % n + 1;
    const std::string value = items[from - 1].value();
    items.setValue(i - 1, value);
    defs.clear();
    for (const vantor::ItemRecord& r : items) defs.emplace_back(r.shortName(), r.value());
    cached = engine.evaluateDetailed(lines[0], items);
    fresh = vantor::script::evaluateFresh(lines[0], defs, clock);
    if (cached.text != fresh.text || cached.error != fresh.error) std::abort();
  }
  return 0;
}
