#include "vantor/script/vbscript_engine.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "vantor/base/string_hash.h"
#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/script/evaluator.h"
#include "vantor/script/expression.h"

namespace vantor::script {

namespace {

const std::string kNoText;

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

// Parses each text once. The expressions of the current table's "式" items
// are pinned and stay for as long as an item holds them; every other text
// (value texts, expressions evaluated once) is kept until too many of them
// have gathered, and then they all go at once.
class Compiler {
 public:
  NameTable names;

  struct Entry {
    ParseResult result;
    bool parsed = false;
    int pins = 0;
  };

  const ParseResult& compile(std::string_view text) {
    auto it = cache_.find(text);
    if (it == cache_.end()) {
      if (unpinned_ >= kMaxUnpinned) dropUnpinned();
      it = cache_.emplace(std::string(text), Entry{}).first;
      ++unpinned_;
    }
    return result(it->second, text);
  }
  // The parse of an entry's text, made at the first call.
  const ParseResult& result(Entry& e, std::string_view text) {
    if (!e.parsed) {
      e.result = parseExpression(text, names);
      e.parsed = true;
      ++parses_;
    }
    return e.result;
  }

  // An item holds `text` as its expression: its entry stays (at the same
  // address) until the last holder lets go. Parsed when first evaluated.
  Entry* pin(const std::string& text) {
    auto it = cache_.find(std::string_view(text));
    if (it == cache_.end()) it = cache_.emplace(text, Entry{}).first;
    else if (it->second.pins == 0) --unpinned_;
    ++it->second.pins;
    return &it->second;
  }
  void unpin(const std::string& text) {
    auto it = cache_.find(std::string_view(text));
    if (it == cache_.end() || it->second.pins == 0) return;
    if (--it->second.pins == 0) ++unpinned_;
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
    const ParseResult& r = compile(valueText);
    if (!r.expression) return d;
    if (r.expression->usesNames || r.expression->isVolatile) {
      d.dependent = true;
      d.isVolatile = r.expression->isVolatile;
      d.expression = r.expression;
      return d;
    }
    Environment none;
    EvalState st;
    Result v = script::evaluate(*r.expression, none, st);
    if (!v.failed()) {
      d.value = std::move(v.value);
      d.ok = true;
    }
    return d;
  }

  void clear() {
    cache_.clear();
    unpinned_ = 0;
    names = NameTable();
  }

  std::uint64_t parses() const { return parses_; }

 private:
  void dropUnpinned() {
    for (auto it = cache_.begin(); it != cache_.end();) {
      if (it->second.pins == 0) it = cache_.erase(it);
      else ++it;
    }
    unpinned_ = 0;
  }

  static constexpr std::size_t kMaxUnpinned = 4096;
  std::unordered_map<std::string, Entry, StringHash, std::equal_to<>> cache_;
  std::size_t unpinned_ = 0;
  std::uint64_t parses_ = 0;
};

// The outcome of a result: CStr of its value.
Outcome outcomeOf(const Result& r) {
  if (r.failed()) return {"0", r.error};
  Outcome o;
  if (int e = asText(r.value, o.text)) return {"0", e};
  return o;
}

Outcome run(const ParseResult& code, const Environment& env, EvalState st) {
  if (!code.expression) return {"0", code.error};
  Result r = script::evaluate(*code.expression, env, st);
  if (!r.failed() && code.expression->isVolatile) {
    st.work = 0;
    r = script::evaluate(*code.expression, env, st);
  }
  // Without Rnd or Now the second evaluation gives the first result again.
  return outcomeOf(r);
}

bool sameValue(const Value& a, const Value& b) {
  return a.type == b.type && a.literal == b.literal && a.i == b.i && (a.d == b.d || (a.d != a.d && b.d != b.d)) &&
         a.s == b.s;
}

// The names an expression reads, each once.
std::vector<int> namesRead(const Expression& e) {
  std::vector<int> ids;
  for (const Node& n : e.nodes)
    if (n.op == Op::Var) ids.push_back(n.a);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void insertSorted(std::vector<int>& list, int v) {
  auto at = std::lower_bound(list.begin(), list.end(), v);
  if (at == list.end() || *at != v) list.insert(at, v);
}
void eraseSorted(std::vector<int>& list, int v) {
  auto at = std::lower_bound(list.begin(), list.end(), v);
  if (at != list.end() && *at == v) list.erase(at);
}

}  // namespace

// The environment after the last record is what expressions see. Records
// that define their name by a fixed value (a number, a literal) need no
// work; records whose value text reads other names ("dependent": "Err3",
// a text, "a+1") are evaluated at their place in the table, over the names
// as the records above them left them. A change is followed only as far as
// it reaches: to the dependent records below it that read the changed name.
struct VbScriptEngine::Impl {
  explicit Impl(Clock& c) : clock(c) {}

  struct Record {
    // The short name, value text and (of a "式" item) expression as last seen.
    std::string shortName, value, expression;
    Compiler::Entry* code = nullptr;  // the expression's entry, pinned
    std::uint64_t fieldsStamp = 0;    // the table's fields stamp when they were read
    int nameId = -1;                  // -1: defines no name
    Definition def;
    // Dependent definitions: the names read, and the outcome at the last
    // evaluation.
    std::vector<int> reads;
    bool depOk = false;
    Value depValue;

    bool succeeded() const { return def.dependent ? depOk : def.ok; }
    const Value& result() const { return def.dependent ? depValue : def.value; }
  };

  Clock& clock;
  Compiler compiler;
  const ItemTable* table = nullptr;
  std::uint64_t revision = 0;             // of `table` when last seen
  std::uint64_t namesRevision = 0;        // the same
  std::vector<Record> records;            // by record number; [0] unused
  std::vector<int> scriptRecords;         // records with an expression, ascending
  int cursor = -1;                        // index in scriptRecords of the last expression found there
  std::vector<std::vector<int>> defs;     // name id -> defining records, ascending
  std::vector<std::vector<int>> readers;  // name id -> dependent records reading it, ascending
  std::vector<Value> values;              // the environment after the last record
  std::vector<std::uint8_t> defined;
  int dependentCount = 0;
  int volatileCount = 0;
  std::uint32_t rndAfterDefinitions = kRndSeed;

  // Scratch space of the incremental catch-up.
  std::vector<int> changed;  // records whose definition changed
  std::vector<int> written;
  std::vector<Value> asOfValues;
  std::vector<std::uint8_t> asOfDefined;
  std::vector<int> queue;  // min-heap of record numbers
  std::vector<std::uint8_t> queued;
  std::vector<int> unsettled;  // name ids whose final value may have changed
  std::vector<std::uint8_t> unsettledFlag;

  void fitNames() {
    std::size_t n = compiler.names.size();
    if (values.size() < n) {
      values.resize(n);
      defined.resize(n, 0);
      asOfValues.resize(n);
      asOfDefined.resize(n, 0);
      unsettledFlag.resize(n, 0);
    }
    if (defs.size() < n) defs.resize(n);
    if (readers.size() < n) readers.resize(n);
  }

  void reset() {
    compiler.clear();
    records.clear();
    scriptRecords.clear();
    cursor = -1;
    defs.clear();
    readers.clear();
    values.clear();
    defined.clear();
    asOfValues.clear();
    asOfDefined.clear();
    unsettledFlag.clear();
    dependentCount = volatileCount = 0;
    table = nullptr;
  }

  void setExpression(int i, Record& r, const std::string& expression) {
    if (expression == r.expression) return;
    if (!r.expression.empty()) compiler.unpin(r.expression);
    if (r.expression.empty() != expression.empty()) {
      if (expression.empty()) eraseSorted(scriptRecords, i);
      else insertSorted(scriptRecords, i);
      cursor = -1;
    }
    r.expression = expression;
    r.code = r.expression.empty() ? nullptr : compiler.pin(r.expression);
  }

  // The parse of an expression about to be evaluated. The acquisition goes
  // through the "式" items in table order, so the item after the last one
  // found is tried first, without hashing the text.
  const ParseResult& code(const std::string& expression) {
    if (!scriptRecords.empty()) {
      const int k = cursor + 1 < static_cast<int>(scriptRecords.size()) ? cursor + 1 : 0;
      Record& r = records[static_cast<std::size_t>(scriptRecords[static_cast<std::size_t>(k)])];
      if (r.expression == expression) {
        cursor = k;
        return compiler.result(*r.code, r.expression);
      }
    }
    cursor = -1;
    return compiler.compile(expression);
  }

  // Takes record i's short name and value text. Returns false when the
  // name it defines changed.
  bool load(int i, Record& r, const std::string& shortName, const std::string& value) {
    if (r.def.dependent) {
      --dependentCount;
      for (int id : r.reads) eraseSorted(readers[static_cast<std::size_t>(id)], i);
    }
    if (r.def.isVolatile) --volatileCount;
    const int before = r.nameId;
    if (shortName != r.shortName) {
      r.shortName = shortName;
      std::string_view name = trimSpaces(shortName);
      r.nameId = isAssignableName(name) ? compiler.names.intern(name) : -1;
    }
    r.value = value;
    r.def = r.nameId < 0 ? Definition{} : compiler.define(value);
    r.reads.clear();
    r.depOk = false;
    r.depValue = Value();
    fitNames();
    if (r.def.dependent) {
      ++dependentCount;
      r.reads = namesRead(*r.def.expression);
      for (int id : r.reads) insertSorted(readers[static_cast<std::size_t>(id)], i);
    }
    if (r.def.isVolatile) ++volatileCount;
    return r.nameId == before;
  }

  // The final value of a name: that of its last record whose definition succeeded.
  void settle(int id) {
    auto uid = static_cast<std::size_t>(id);
    defined[uid] = 0;
    const auto& list = defs[uid];
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      const Record& r = records[static_cast<std::size_t>(*it)];
      if (r.succeeded()) {
        values[uid] = r.result();
        defined[uid] = 1;
        return;
      }
    }
  }

  // Every definition in record order, each over the names defined before it.
  void replay() {
    std::fill(defined.begin(), defined.end(), 0);
    EvalState st{&clock};
    for (std::size_t i = 1; i < records.size(); ++i) {
      Record& r = records[i];
      if (r.nameId < 0) continue;
      auto id = static_cast<std::size_t>(r.nameId);
      if (!r.def.dependent) {
        if (r.def.ok) values[id] = r.def.value, defined[id] = 1;
        continue;
      }
      r.depOk = false;
      Environment env{values.data(), defined.data(), values.size()};
      st.work = 0;
      Result v = script::evaluate(*r.def.expression, env, st);
      if (v.failed()) continue;
      r.depValue = std::move(v.value);
      r.depOk = true;
      values[id] = r.depValue;
      defined[id] = 1;
    }
    rndAfterDefinitions = st.rnd;
  }

  // Evaluates dependent record p over the names as the records above it
  // left them. True when its outcome changed.
  bool reevaluate(int p) {
    Record& r = records[static_cast<std::size_t>(p)];
    for (int id : r.reads) {
      auto uid = static_cast<std::size_t>(id);
      const auto& list = defs[uid];
      for (auto it = std::lower_bound(list.begin(), list.end(), p); it != list.begin();) {
        const Record& above = records[static_cast<std::size_t>(*--it)];
        if (above.succeeded()) {
          asOfValues[uid] = above.result();
          asOfDefined[uid] = 1;
          break;
        }
      }
    }
    Environment env{asOfValues.data(), asOfDefined.data(), asOfValues.size()};
    EvalState st{&clock};
    Result v = script::evaluate(*r.def.expression, env, st);
    for (int id : r.reads) asOfDefined[static_cast<std::size_t>(id)] = 0;
    const bool ok = !v.failed();
    const bool differs = ok != r.depOk || (ok && !sameValue(v.value, r.depValue));
    r.depOk = ok;
    r.depValue = std::move(v.value);  // Empty when failed
    return differs;
  }

  // The definition of record p's name changed: its final value and the
  // dependent records below p that read it are due again.
  void nameChangedAt(int p) {
    const int id = records[static_cast<std::size_t>(p)].nameId;
    auto uid = static_cast<std::size_t>(id);
    if (!unsettledFlag[uid]) {
      unsettledFlag[uid] = 1;
      unsettled.push_back(id);
    }
    const auto& list = readers[uid];
    for (auto it = std::upper_bound(list.begin(), list.end(), p); it != list.end(); ++it) enqueue(*it);
  }
  void enqueue(int p) {
    if (queued[static_cast<std::size_t>(p)]) return;
    queued[static_cast<std::size_t>(p)] = 1;
    queue.push_back(p);
    std::push_heap(queue.begin(), queue.end(), std::greater<>());
  }

  // Brings the environment up to date after the definitions of `changed`
  // records changed (their names as before).
  void catchUp() {
    if (queued.size() < records.size()) queued.resize(records.size(), 0);
    for (int p : changed) {
      const Record& r = records[static_cast<std::size_t>(p)];
      if (r.nameId < 0) continue;
      if (r.def.dependent) enqueue(p);
      nameChangedAt(p);
    }
    while (!queue.empty()) {
      std::pop_heap(queue.begin(), queue.end(), std::greater<>());
      const int p = queue.back();
      queue.pop_back();
      queued[static_cast<std::size_t>(p)] = 0;
      const Record& r = records[static_cast<std::size_t>(p)];
      if (r.def.dependent && reevaluate(p)) nameChangedAt(p);
    }
    for (int id : unsettled) {
      unsettledFlag[static_cast<std::size_t>(id)] = 0;
      settle(id);
    }
    unsettled.clear();
    rndAfterDefinitions = kRndSeed;
  }

  void sync(const ItemTable& items) {
    // The names revision tells a table from another one made at the same
    // address (no two tables share one); it also moves with renames, which
    // then cost one comparison of every record.
    bool sameTable = &items == table && items.namesRevision() == namesRevision;
    bool fresh = !sameTable || items.revision() != revision;
    if (!fresh && volatileCount == 0) return;
    if (compiler.names.size() > kMaxNames) {
      reset();
      sameTable = false;
    }
    const std::uint64_t seen = revision;
    table = &items;
    revision = items.revision();
    namesRevision = items.namesRevision();
    // Records are numbered from 1 here: item k is record k + 1.
    int ub = items.size();
    bool structural = records.size() != static_cast<std::size_t>(ub) + 1;
    if (structural) {
      for (std::size_t i = static_cast<std::size_t>(ub) + 1; i < records.size(); ++i) {
        load(static_cast<int>(i), records[i], {}, {});
        setExpression(static_cast<int>(i), records[i], {});
      }
      records.resize(static_cast<std::size_t>(ub) + 1);
    }
    changed.clear();
    // `all`: the record may be another item than last time; otherwise only
    // its value can have changed while its fields stamp stayed.
    auto look = [&](int i, bool all) {
      const ItemRecord& item = items[i - 1];
      Record& r = records[static_cast<std::size_t>(i)];
      const std::uint64_t stamp = items.fieldsStamp(i - 1);
      const bool fields = all || stamp != r.fieldsStamp;
      if (fields) {
        setExpression(i, r, item.kind() == kKindScript ? item.expression() : kNoText);
        r.fieldsStamp = stamp;
      }
      if (item.value() == r.value && (!fields || item.shortName() == r.shortName)) return;
      if (!load(i, r, item.shortName(), item.value())) structural = true;
      else if (r.nameId >= 0) changed.push_back(i);
    };
    if (fresh) {
      // Catch up from the table's journal of written records when it reaches
      // back to our last look; compare every record otherwise.
      if (!sameTable || structural || !items.changedSince(seen, written)) {
        for (int i = 1; i <= ub; ++i) look(i, true);
      } else {
        for (int k : written)
          if (k >= 0 && k < ub) look(k + 1, false);
      }
    }
    fitNames();
    if (structural) {
      for (auto& d : defs) d.clear();
      for (std::size_t i = 1; i < records.size(); ++i)
        if (records[i].nameId >= 0) defs[static_cast<std::size_t>(records[i].nameId)].push_back(static_cast<int>(i));
    }
    if (structural || volatileCount > 0) {
      if (dependentCount > 0) {
        replay();
        return;
      }
      std::fill(defined.begin(), defined.end(), 0);
      for (std::size_t id = 0; id < defs.size(); ++id)
        if (!defs[id].empty()) settle(static_cast<int>(id));
      rndAfterDefinitions = kRndSeed;
      return;
    }
    catchUp();
  }

  Outcome evaluate(const std::string& expression, const ItemTable& items) {
    sync(items);
    const ParseResult& parsed = code(expression);
    fitNames();
    Environment env{values.data(), defined.data(), values.size()};
    EvalState st{&clock, rndAfterDefinitions};
    return run(parsed, env, st);
  }

  static constexpr std::size_t kMaxNames = 1 << 16;
};

VbScriptEngine::VbScriptEngine(Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}
VbScriptEngine::~VbScriptEngine() = default;

std::string VbScriptEngine::evaluate(const std::string& expression, const ItemTable& items) {
  return impl_->evaluate(expression, items).text;
}

Outcome VbScriptEngine::evaluateDetailed(const std::string& expression, const ItemTable& items) {
  return impl_->evaluate(expression, items);
}

std::uint64_t VbScriptEngine::parses() const { return impl_->compiler.parses(); }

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
    Environment env{values.data(), defined.data(), values.size()};
    st.work = 0;
    Result v = script::evaluate(*r.expression, env, st);
    if (v.failed()) continue;
    values[static_cast<std::size_t>(id)] = std::move(v.value);
    defined[static_cast<std::size_t>(id)] = 1;
  }
  ParseResult code = parseExpression(expression, names);
  fit();
  Environment env{values.data(), defined.data(), values.size()};
  if (!code.expression) return {"0", code.error};
  st.work = 0;
  Result first = script::evaluate(*code.expression, env, st);
  if (first.failed()) return {"0", first.error};
  st.work = 0;
  return outcomeOf(script::evaluate(*code.expression, env, st));
}

}  // namespace vantor::script
