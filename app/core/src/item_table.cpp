#include "vantor/core/item_table.h"

#include <algorithm>
#include <atomic>

#include "vantor/base/fields.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/ports.h"

namespace vantor {

namespace {
const ItemRecord kEmptyRecord;
const TextNumber kNoNumber;

// Names revisions are drawn from one counter for every table.
std::atomic<std::uint64_t> gNamesRevisions{0};
}  // namespace

ItemTable::ItemTable() { reset(); }

void ItemTable::reset() {
  records_.clear();
  meta_.clear();
  structuralChange();
}

void ItemTable::namesChanged() { namesRevision_ = ++gNamesRevisions; }

void ItemTable::structuralChange(bool rowsMoved) {
  ++revision_;
  namesChanged();
  journal_.clear();
  journalBase_ = revision_;
  if (rowsMoved) {
    byNameStale_ = true;
    byName_.clear();
  }
}

void ItemTable::recordWritten(int k) {
  ++revision_;
  constexpr std::size_t kJournal = 4096;
  if (journal_.size() >= kJournal) {
    // Forget the older half: queries from before it fall back to "unknown".
    journalBase_ = journal_[kJournal / 2 - 1].first;
    journal_.erase(journal_.begin(), journal_.begin() + kJournal / 2);
  }
  journal_.emplace_back(revision_, k);
}

bool ItemTable::changedSince(std::uint64_t since, std::vector<int>& items) const {
  items.clear();
  if (since < journalBase_ || since > revision_) return false;
  auto it = std::upper_bound(journal_.begin(), journal_.end(), since,
                             [](std::uint64_t v, const std::pair<std::uint64_t, int>& e) { return v < e.first; });
  for (; it != journal_.end(); ++it) items.push_back(it->second);
  return true;
}

std::uint64_t ItemTable::fieldsStamp(int k) const {
  return valid(k) ? meta_[static_cast<std::size_t>(k)].fieldsStamp : 0;
}

std::uint64_t ItemTable::key(int k) const { return valid(k) ? meta_[static_cast<std::size_t>(k)].key : 0; }

const TextNumber& ItemTable::number(int k) const {
  if (!valid(k)) return kNoNumber;
  const Meta& m = meta_[static_cast<std::size_t>(k)];
  if (!m.numberRead) {
    m.number = readTextNumber(records_[static_cast<std::size_t>(k)].value());
    m.numberRead = true;
  }
  return m.number;
}

const ItemRecord& ItemTable::operator[](int k) const {
  return valid(k) ? records_[static_cast<std::size_t>(k)] : kEmptyRecord;
}

void ItemTable::set(int k, ItemRecord rec) {
  if (!valid(k)) return;
  ItemRecord& r = records_[static_cast<std::size_t>(k)];
  if (r.name() != rec.name()) renamed(k, r.name(), rec.name());
  r = std::move(rec);
  recordWritten(k);
  meta_[static_cast<std::size_t>(k)].fieldsStamp = revision_;
  meta_[static_cast<std::size_t>(k)].numberRead = false;
}

void ItemTable::setField(int k, ItemField field, std::string text) {
  if (!valid(k) || field < 0) return;
  if (field == kFieldValue) {
    setValue(k, text);
    return;
  }
  ItemRecord& r = records_[static_cast<std::size_t>(k)];
  if (field == kFieldName && r.name() != text) renamed(k, r.name(), text);
  r.setField(field, std::move(text));
  recordWritten(k);
  meta_[static_cast<std::size_t>(k)].fieldsStamp = revision_;
}

int ItemTable::append(ItemRecord rec) {
  const int k = size();
  records_.push_back(std::move(rec));
  meta_.push_back(Meta::withKey(++nextKey_));
  structuralChange(false);
  // The new item is the last one: it goes at the end of its name's list.
  if (!byNameStale_) byName_[records_.back().name()].push_back(k);
  return k;
}

void ItemTable::erase(int k) {
  if (!valid(k)) return;
  records_.erase(records_.begin() + k);
  meta_.erase(meta_.begin() + k);
  structuralChange();
}

void ItemTable::resize(int count) {
  const std::size_t n = static_cast<std::size_t>(std::max(count, 0));
  records_.resize(n);
  while (meta_.size() < n) meta_.push_back(Meta::withKey(++nextKey_));
  meta_.resize(n);
  structuralChange();
}

void ItemTable::assign(std::vector<ItemRecord> records) {
  assign(static_cast<int>(records.size()), [&](int k) { return std::move(records[static_cast<std::size_t>(k)]); });
}

void ItemTable::renamed(int k, const std::string& from, const std::string& to) {
  namesChanged();
  if (byNameStale_) return;
  auto old = byName_.find(from);
  if (old != byName_.end()) {
    auto& list = old->second;
    auto at = std::lower_bound(list.begin(), list.end(), k);
    if (at != list.end() && *at == k) list.erase(at);
    if (list.empty()) byName_.erase(old);
  }
  auto& list = byName_[to];
  list.insert(std::lower_bound(list.begin(), list.end(), k), k);
}

void ItemTable::rebuildNames() const {
  byName_.clear();
  for (int k = 0; k < size(); ++k) {
    const std::string& name = records_[static_cast<std::size_t>(k)].name();
    auto it = byName_.find(name);
    if (it == byName_.end()) it = byName_.emplace(name, std::vector<int>{}).first;
    it->second.push_back(k);
  }
  byNameStale_ = false;
}

int ItemTable::find(std::string_view name) const {
  if (byNameStale_) rebuildNames();
  auto it = byName_.find(name);
  return it == byName_.end() ? -1 : it->second.front();
}

int ItemTable::newId() const {
  // The smallest positive whole number that no record's ID equals as a
  // number (what walking the records again after every taken candidate
  // finds), in one walk: only 1 .. size() + 1 can be the answer.
  std::vector<bool> taken(static_cast<std::size_t>(size()) + 2, false);
  for (const ItemRecord& r : records_) {
    const double id = readNumber(r.id(), NumberForm::Whole).value_or(0);
    if (id >= 1 && id < size() + 2.0 && id == static_cast<double>(static_cast<long long>(id)))
      taken[static_cast<std::size_t>(id)] = true;
  }
  int candidate = 1;
  while (taken[static_cast<std::size_t>(candidate)]) ++candidate;
  return candidate;
}

void ItemTable::setValue(int k, std::string_view value) {
  if (!valid(k)) return;
  // A TAB would end the value's field and shift every later one; CR and LF
  // would end the record's line in a settings file; a NUL makes any text
  // file binary (the CSV log, the settings file). They become blanks here,
  // where every value enters the table, so that the grid, the sheet, the
  // scripts, the log and the saved file all see the same text.
  ItemRecord& r = records_[static_cast<std::size_t>(k)];
  if (value.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos) r.assignField(kFieldValue, value);
  else r.setValue(blankFieldBreaks(value));
  meta_[static_cast<std::size_t>(k)].numberRead = false;
  recordWritten(k);
}

int ItemTable::checkConsistency(Ui& ui, int gridRows) const {
  if (gridRows == size() + 1) {
    for (const ItemRecord& r : records_) {
      if (r.empty()) {
        ui.message("MeasureItemに破損データがありました", "", Icon::Warning, Buttons::Ok);
        return 1;
      }
    }
    return 0;
  }
  ui.message(
      "MeasureItemと計測項目の数が一致しません関数をスキップしました\n\nMeasureItem=" + std::to_string(size()) + "個",
      "", Icon::Warning, Buttons::Ok);
  return 1;
}

}  // namespace vantor
