/*
 * Holds the sheet's objects as entries of name, code line and a lazily built parse, along with the
 * current selection and a revision counter that changes bump. Code lines are addressed 1 to
 * upperBound(), while names and the selection use 0-based positions; out-of-range indexes read as
 * empty and are ignored on write. Object numbers, the leading field of each code line, are handed
 * out as the smallest positive whole number not in use. Parses and bound-item lookups are cached
 * per entry and rebuilt when the code line text changes or the item table's names revision moves
 * on.
 */
#include "vantor/sheet/object_store.h"

#include <string_view>

#include "vantor/base/vbconv.h"
#include "vantor/core/item_table.h"

namespace vantor {

namespace {
// Returned by reference for out-of-range reads, so callers get an empty object rather than an
// invalid reference.
const std::string kEmpty;
const ParsedCodeLine kNothing;
const BoundItems kNoItems = kNoBoundItems;
}  // namespace

const std::string& ObjectStore::codeLine(int i) const {
  if (i < 1 || i > upperBound()) return kEmpty;
  return objects_[static_cast<std::size_t>(i - 1)].code;
}

void ObjectStore::setCodeLine(int i, std::string codeLine) {
  if (i < 1 || i > upperBound()) return;
  Entry& e = objects_[static_cast<std::size_t>(i - 1)];
  // The cached parse is dropped only when the text really differs, so writing the same line again
  // keeps it.
  if (e.code != codeLine) e.parsed.reset();
  e.code = std::move(codeLine);
  ++revision_;
}

const std::string& ObjectStore::name(int position) const {
  if (position < 0 || position >= size()) return kEmpty;
  return objects_[static_cast<std::size_t>(position)].name;
}

void ObjectStore::setName(int position, std::string name) {
  if (position < 0 || position >= size()) return;
  objects_[static_cast<std::size_t>(position)].name = std::move(name);
  ++revision_;
}

int ObjectStore::append(std::string name, std::string codeLine) {
  objects_.push_back(Entry{std::move(name), std::move(codeLine), nullptr});
  ++revision_;
  return size() - 1;
}

void ObjectStore::remove(int position) {
  if (position < 0 || position >= size()) return;
  objects_.erase(objects_.begin() + position);
  selected_ = -1;
  ++revision_;
}

void ObjectStore::clear() {
  objects_.clear();
  selected_ = -1;
  ++revision_;
}

void ObjectStore::setSelected(int position) {
  // Any out-of-range position, not only -1, clears the selection.
  selected_ = (position >= 0 && position < size()) ? position : -1;
  ++revision_;
}

namespace {

// Marks the object numbers in use that could matter for the next `extra`
// new numbers: only 1 .. objects + extra can be the smallest free one.
std::vector<bool> usedNumbers(const std::vector<std::string_view>& codes, std::size_t extra) {
  // Index 0 is never used. E.g. objects numbered 1, 3 and 7 with extra 1 give 6 slots: 1 and 3 are
  // marked, 7 is too large to matter, and the first free number is 2.
  std::vector<bool> used(codes.size() + extra + 2, false);
  for (std::string_view code : codes) {
    const double n = readNumber(code.substr(0, code.find(',')), NumberForm::Whole).value_or(0);
    // Numbers below 1 or with a fraction are not object numbers, and a leading field that does not
    // read as a number counts as 0, so both are skipped.
    if (n < 1 || n != static_cast<double>(static_cast<long long>(n))) continue;
    if (n < static_cast<double>(used.size())) used[static_cast<std::size_t>(n)] = true;
  }
  return used;
}

// Moves from past marked numbers and marks the one it returns, so repeated calls sharing one from
// give increasing numbers without repeats; the vector grows if from runs past its end.
int firstFree(std::vector<bool>& used, std::size_t& from) {
  while (from < used.size() && used[from]) ++from;
  if (from >= used.size()) used.resize(from + 1, false);
  used[from] = true;
  return static_cast<int>(from);
}

}  // namespace

// E.g. objects numbered 1, 2 and 4 get 3 next; with 1, 2 and 3 the next is 4.
int ObjectStore::newNumber() const {
  std::vector<std::string_view> codes;
  codes.reserve(objects_.size());
  for (const Entry& e : objects_) codes.push_back(e.code);
  auto used = usedNumbers(codes, 1);
  std::size_t from = 1;
  return firstFree(used, from);
}

// A line that normaliseFileLine rejects adds nothing and returns false. Otherwise the normalised
// line becomes the entry's name and its code line gets the next free number.
bool ObjectStore::loadFileLine(std::string_view line) {
  auto normal = normaliseFileLine(line);
  if (!normal) return false;
  int n = newNumber();
  std::string code = fileLineToCodeLine(*normal, n);
  append(std::move(*normal), std::move(code));
  return true;
}

int ObjectStore::loadFileLines(const std::vector<std::string>& lines) {
  // Same numbers as loading the lines one by one, without rescanning the
  // store for each line.
  std::vector<std::string_view> codes;
  codes.reserve(objects_.size());
  for (const Entry& e : objects_) codes.push_back(e.code);
  auto used = usedNumbers(codes, lines.size());
  std::size_t from = 1;
  int added = 0;
  for (const auto& line : lines) {
    auto normal = normaliseFileLine(line);
    if (!normal) continue;
    std::string code = fileLineToCodeLine(*normal, firstFree(used, from));
    objects_.push_back(Entry{std::move(*normal), std::move(code), nullptr});
    ++added;
  }
  // One revision bump covers the whole batch, and there is none when every line was rejected.
  if (added) ++revision_;
  return added;
}

std::vector<std::string> ObjectStore::fileLines() const {
  std::vector<std::string> out;
  out.reserve(objects_.size());
  for (const Entry& e : objects_) {
    std::string line = codeLineToFileLine(e.code);
    // Code lines that convert to an empty file line are left out.
    if (!line.empty()) out.push_back(std::move(line));
  }
  return out;
}

const ParsedCodeLine& ObjectStore::parsed(int i) const {
  if (i < 1 || i > upperBound()) return kNothing;
  const Entry& e = objects_[static_cast<std::size_t>(i - 1)];
  // Parsed on first request and kept until setCodeLine changes the text.
  if (!e.parsed) e.parsed = std::make_shared<const Parsed>(Parsed{parseCodeLine(e.code)});
  return e.parsed->line;
}

const BoundItems& ObjectStore::boundItems(int i, const ItemTable& items) const {
  if (i < 1 || i > upperBound()) return kNoItems;
  // parsed(i) runs first so the entry's cache exists before it is dereferenced below.
  const ParsedCodeLine& line = parsed(i);
  const Parsed& p = *objects_[static_cast<std::size_t>(i - 1)].parsed;
  // The item lookup is redone only when the item names have changed since it was made.
  if (p.itemsFor != items.namesRevision()) {
    p.items = findBoundItems(line, items);
    p.itemsFor = items.namesRevision();
  }
  return p.items;
}

}  // namespace vantor
