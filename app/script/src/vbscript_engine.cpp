#include "vantor/script/vbscript_engine.h"

#include <string_view>
#include <unordered_map>

#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/script/evaluator.h"
#include "vantor/script/expression.h"

namespace vantor::script {

namespace {

// "name=value" is a statement: blanks around the name do not matter.
std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// How a value text defines its name.
struct Definition {
  bool ok = false;         // a fixed value (valid when !dependent)
  bool dependent = false;  // must be evaluated in order: reads names or calls Rnd/Now
  bool isVolatile = false;
  Value value;
  std::shared_ptr<const Expression> expression;
};

class Compiler {
 public:
  NameTable names;

  ParseResult compile(const std::string& text) {
    auto it = cache_.find(text);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= kMaxCached) cache_.clear();
    ParseResult r = parseExpression(text, names);
    cache_.emplace(text, r);
    return r;
  }

  Definition define(std::string_view valueText) {
    Definition d;
    if (valueText.empty()) {
      d.ok = true;
      d.value = Value::integer(0);
      return d;
    }
    if (plainNumberLiteral(valueText, d.value)) {
      d.ok = true;
      return d;
    }
    ParseResult r = compile(std::string(valueText));
    if (!r.expression) return d;
    if (r.expression->usesNames || r.expression->isVolatile) {
      d.dependent = true;
      d.isVolatile = r.expression->isVolatile;
      d.expression = r.expression;
      return d;
    }
    try {
      Environment none;
      EvalState st;
      d.value = script::evaluate(*r.expression, none, st);
      d.ok = true;
    } catch (const ScriptError&) {}
    return d;
  }

  void clear() {
    cache_.clear();
    names = NameTable();
  }

 private:
  static constexpr std::size_t kMaxCached = 4096;
  std::unordered_map<std::string, ParseResult> cache_;
};

Outcome run(const ParseResult& code, const Environment& env, EvalState st) {
  if (!code.expression) return {"0", code.error};
  try {
    Value v = script::evaluate(*code.expression, env, st);
    if (code.expression->isVolatile) {
      st.work = 0;
      v = script::evaluate(*code.expression, env, st);
    }
    // Without Rnd or Now the second evaluation gives the first result again.
    return {toText(v), 0};
  } catch (const ScriptError& e) {
    return {"0", e.number};
  }
}

}  // namespace

struct VbScriptEngine::Impl {
  explicit Impl(Clock& c) : clock(c) {}

  struct Record {
    // The short name and the value text as last seen.
    std::string shortName, value;
    int nameId = -1;  // -1: defines no name
    Definition def;
  };

  Clock& clock;
  Compiler compiler;
  const ItemTable* table = nullptr;
  std::uint64_t revision = 0;
  std::vector<Record> records;         // by record number; [0] unused
  std::vector<std::vector<int>> defs;  // name id -> defining records, in order
  std::vector<Value> values;
  std::vector<std::uint8_t> defined;
  int dependentCount = 0;
  int volatileCount = 0;
  std::uint32_t rndAfterDefinitions = kRndSeed;

  void fitNames() {
    std::size_t n = compiler.names.size();
    if (values.size() < n) {
      values.resize(n);
      defined.resize(n, 0);
    }
    if (defs.size() < n) defs.resize(n);
  }

  void reset() {
    compiler.clear();
    records.clear();
    defs.clear();
    values.clear();
    defined.clear();
    dependentCount = volatileCount = 0;
    table = nullptr;
  }

  void load(Record& r, const std::string& shortName, const std::string& value) {
    if (r.def.dependent) --dependentCount;
    if (r.def.isVolatile) --volatileCount;
    r.shortName = shortName;
    r.value = value;
    std::string_view name = trimSpaces(shortName);
    r.nameId = isAssignableName(name) ? compiler.names.intern(name) : -1;
    r.def = r.nameId < 0 ? Definition{} : compiler.define(value);
    if (r.def.dependent) ++dependentCount;
    if (r.def.isVolatile) ++volatileCount;
  }

  // The last record of the name whose definition succeeded gives its value.
  void settle(int id) {
    auto uid = static_cast<std::size_t>(id);
    defined[uid] = 0;
    const auto& list = defs[uid];
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      const Record& r = records[static_cast<std::size_t>(*it)];
      if (r.def.ok) {
        values[uid] = r.def.value;
        defined[uid] = 1;
        return;
      }
    }
  }

  // Every definition in record order, each over the names defined before it.
  void replay() {
    for (std::size_t id = 0; id < defs.size(); ++id)
      if (!defs[id].empty()) defined[id] = 0;
    EvalState st{&clock};
    for (std::size_t i = 1; i < records.size(); ++i) {
      const Record& r = records[i];
      if (r.nameId < 0) continue;
      auto id = static_cast<std::size_t>(r.nameId);
      if (!r.def.dependent) {
        if (r.def.ok) values[id] = r.def.value, defined[id] = 1;
        continue;
      }
      try {
        fitNames();
        Environment env{values.data(), defined.data(), values.size()};
        st.work = 0;
        Value v = script::evaluate(*r.def.expression, env, st);
        values[id] = std::move(v);
        defined[id] = 1;
      } catch (const ScriptError&) {}
    }
    rndAfterDefinitions = st.rnd;
  }

  void sync(const ItemTable& items) {
    bool fresh = &items != table || items.revision() != revision;
    if (!fresh && volatileCount == 0) return;
    if (compiler.names.size() > kMaxNames) reset();
    const bool sameTable = &items == table;
    const std::uint64_t seen = revision;
    table = &items;
    revision = items.revision();
    int ub = items.upperBound();
    bool structural = records.size() != static_cast<std::size_t>(ub) + 1;
    if (structural) {
      for (std::size_t i = static_cast<std::size_t>(ub) + 1; i < records.size(); ++i) load(records[i], {}, {});
      records.resize(static_cast<std::size_t>(ub) + 1);
    }
    changed.clear();
    auto look = [&](int i) {
      const ItemRecord& item = items.record(i);
      Record& r = records[static_cast<std::size_t>(i)];
      if (item.value() == r.value && item.shortName() == r.shortName) return;
      int before = r.nameId;
      load(r, item.shortName(), item.value());
      if (r.nameId != before) structural = true;
      else if (r.nameId >= 0) changed.push_back(r.nameId);
    };
    if (fresh) {
      // Catch up from the table's journal of written records when it reaches
      // back to our last look; compare every record otherwise.
      if (!sameTable || structural || !items.recordChangesSince(seen, written)) {
        for (int i = 1; i <= ub; ++i) look(i);
      } else {
        for (int i : written)
          if (i >= 1 && i <= ub) look(i);
      }
    }
    fitNames();
    if (structural) {
      for (auto& d : defs) d.clear();
      for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].nameId >= 0) defs[static_cast<std::size_t>(records[i].nameId)].push_back(static_cast<int>(i));
      std::fill(defined.begin(), defined.end(), 0);
    }
    if (dependentCount > 0) {
      replay();
      return;
    }
    rndAfterDefinitions = kRndSeed;
    if (structural) {
      for (std::size_t id = 0; id < defs.size(); ++id)
        if (!defs[id].empty()) settle(static_cast<int>(id));
    } else {
      for (int id : changed) settle(id);
    }
  }

  Outcome evaluate(const std::string& expression, const ItemTable& items) {
    sync(items);
    ParseResult code = compiler.compile(expression);
    fitNames();
    Environment env{values.data(), defined.data(), values.size()};
    EvalState st{&clock, rndAfterDefinitions};
    return run(code, env, st);
  }

  static constexpr std::size_t kMaxNames = 1 << 16;
  std::vector<int> changed;
  std::vector<int> written;
};

VbScriptEngine::VbScriptEngine(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}
VbScriptEngine::~VbScriptEngine() = default;

std::string VbScriptEngine::evaluate(const std::string& expression, const ItemTable& items) {
  return impl_->evaluate(expression, items).text;
}

Outcome VbScriptEngine::evaluateDetailed(const std::string& expression, const ItemTable& items) {
  return impl_->evaluate(expression, items);
}

Outcome evaluateFresh(const std::string& expression,
                      const std::vector<std::pair<std::string, std::string>>& definitions, Clock& clock) {
  NameTable names;
  std::vector<Value> values;
  std::vector<std::uint8_t> defined;
  auto fit = [&] {
    values.resize(names.size());
    defined.resize(names.size(), 0);
  };
  EvalState st{&clock};
  for (const auto& [name, text] : definitions) {
    std::string_view n = trimSpaces(name);
    if (!isAssignableName(n)) continue;
    int id = names.intern(n);
    ParseResult r = parseExpression(text.empty() ? std::string_view("0") : std::string_view(text), names);
    fit();
    if (!r.expression) continue;
    try {
      Environment env{values.data(), defined.data(), values.size()};
      st.work = 0;
      Value v = script::evaluate(*r.expression, env, st);
      values[static_cast<std::size_t>(id)] = std::move(v);
      defined[static_cast<std::size_t>(id)] = 1;
    } catch (const ScriptError&) {}
  }
  ParseResult code = parseExpression(expression, names);
  fit();
  Environment env{values.data(), defined.data(), values.size()};
  if (!code.expression) return {"0", code.error};
  try {
    st.work = 0;
    script::evaluate(*code.expression, env, st);
  } catch (const ScriptError& e) {
    return {"0", e.number};
  }
  try {
    st.work = 0;
    return {toText(script::evaluate(*code.expression, env, st)), 0};
  } catch (const ScriptError& e) {
    return {"0", e.number};
  }
}

}  // namespace vantor::script
