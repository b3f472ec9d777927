#include "vantor/core/item_table.h"

#include <algorithm>
#include <atomic>

#include "vantor/base/fields.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/ports.h"

namespace vantor {

namespace {
const std::string kEmpty;
const ItemRecord kEmptyRecord;

// Names revisions are drawn from one counter for every table.
std::atomic<std::uint64_t> gNamesRevisions{0};

std::string headerText(int col) { return std::string(ItemTable::kHeader[static_cast<std::size_t>(col)]); }
const std::array<std::string, ItemTable::kColumns> kHeaderCells = {headerText(0), headerText(1), headerText(2),
                                                                   headerText(3), headerText(4), headerText(5)};
}  // namespace

ItemTable::ItemTable() { reset(); }

void ItemTable::reset() {
  items_.assign(1, Item{});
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

void ItemTable::recordWritten(int i) {
  ++revision_;
  constexpr std::size_t kJournal = 4096;
  if (journal_.size() >= kJournal) {
    // Forget the older half: queries from before it fall back to "unknown".
    journalBase_ = journal_[kJournal / 2 - 1].first;
    journal_.erase(journal_.begin(), journal_.begin() + kJournal / 2);
  }
  journal_.emplace_back(revision_, i);
}

bool ItemTable::recordChangesSince(std::uint64_t since, std::vector<int>& rows) const {
  rows.clear();
  if (since < journalBase_ || since > revision_) return false;
  auto it = std::upper_bound(journal_.begin(), journal_.end(), since,
                             [](std::uint64_t v, const std::pair<std::uint64_t, int>& e) { return v < e.first; });
  for (; it != journal_.end(); ++it) rows.push_back(it->second);
  return true;
}

const std::string& ItemTable::cell(int row, int col) const {
  if (row < 0 || row >= rows() || col < 0 || col >= kColumns) return kEmpty;
  if (row == 0) return kHeaderCells[static_cast<std::size_t>(col)];
  const Item& item = items_[static_cast<std::size_t>(row)];
  return col == kColumnMarker ? item.marker : item.record.field(fieldOf(col));
}

void ItemTable::setCell(int row, int col, std::string text) {
  if (row < 1 || row >= rows() || col < 0 || col >= kColumns) return;
  if (col == kColumnMarker) {
    items_[static_cast<std::size_t>(row)].marker = std::move(text);
    ++revision_;
    return;
  }
  setField(row, fieldOf(col), std::move(text));
}

std::uint64_t ItemTable::fieldsStamp(int i) const {
  if (i < 1 || i >= rows()) return 0;
  return items_[static_cast<std::size_t>(i)].fieldsStamp;
}

const ItemRecord& ItemTable::record(int i) const {
  if (i < 1 || i >= rows()) return kEmptyRecord;
  return items_[static_cast<std::size_t>(i)].record;
}

void ItemTable::setRecord(int i, ItemRecord rec) {
  if (i < 1 || i >= rows()) return;
  ItemRecord& r = items_[static_cast<std::size_t>(i)].record;
  if (r.name() != rec.name()) renamed(i, r.name(), rec.name());
  r = std::move(rec);
  recordWritten(i);
  items_[static_cast<std::size_t>(i)].fieldsStamp = revision_;
}

void ItemTable::setField(int i, ItemField field, std::string text) {
  if (i < 1 || i >= rows() || field < 0) return;
  if (field == kFieldValue) {
    writeValue(i, text);
    return;
  }
  ItemRecord& r = items_[static_cast<std::size_t>(i)].record;
  if (field == kFieldName && r.name() != text) renamed(i, r.name(), text);
  r.setField(field, std::move(text));
  recordWritten(i);
  items_[static_cast<std::size_t>(i)].fieldsStamp = revision_;
}

int ItemTable::appendItem(ItemRecord rec) {
  const int row = rows();
  items_.emplace_back(std::move(rec));
  structuralChange(false);
  // The new item is the last one: its row goes at the end of its name's list.
  if (!byNameStale_) byName_[items_.back().record.name()].push_back(row);
  return row;
}

void ItemTable::removeItem(int i) {
  if (i < 1 || i >= rows()) return;
  items_.erase(items_.begin() + i);
  structuralChange();
}

void ItemTable::resize(int count) {
  items_.resize(static_cast<std::size_t>(std::max(count, 0)) + 1);
  structuralChange();
}

void ItemTable::assign(std::vector<ItemRecord> records) {
  assign(static_cast<int>(records.size()), [&](int i) { return std::move(records[static_cast<std::size_t>(i - 1)]); });
}

void ItemTable::renamed(int i, const std::string& from, const std::string& to) {
  namesChanged();
  if (byNameStale_) return;
  auto old = byName_.find(from);
  if (old != byName_.end()) {
    auto& list = old->second;
    auto at = std::lower_bound(list.begin(), list.end(), i);
    if (at != list.end() && *at == i) list.erase(at);
    if (list.empty()) byName_.erase(old);
  }
  auto& list = byName_[to];
  list.insert(std::lower_bound(list.begin(), list.end(), i), i);
}

void ItemTable::rebuildNames() const {
  byName_.clear();
  for (int i = 1; i < rows(); ++i) {
    const std::string& name = items_[static_cast<std::size_t>(i)].record.name();
    auto it = byName_.find(name);
    if (it == byName_.end()) it = byName_.emplace(name, std::vector<int>{}).first;
    it->second.push_back(i);
  }
  byNameStale_ = false;
}

int ItemTable::findByName(std::string_view name) const {
  if (byNameStale_) rebuildNames();
  auto it = byName_.find(name);
  return it == byName_.end() ? 0 : it->second.front();
}

int ItemTable::newId() const {
  // The smallest positive whole number that no record's ID equals as a
  // number (what walking the records again after every taken candidate
  // finds), in one walk: only 1 .. itemCount() + 1 can be the answer.
  std::vector<bool> taken(static_cast<std::size_t>(rows()) + 1, false);
  for (int i = 1; i < rows(); ++i) {
    double id;
    if (parseNumber(items_[static_cast<std::size_t>(i)].record.id(), id) && id >= 1 && id < rows() + 1.0 &&
        id == static_cast<double>(static_cast<long long>(id)))
      taken[static_cast<std::size_t>(id)] = true;
  }
  int candidate = 1;
  while (taken[static_cast<std::size_t>(candidate)]) ++candidate;
  return candidate;
}

void ItemTable::writeValue(int row, std::string_view value) {
  if (row < 1 || row >= rows()) return;
  // A TAB would end the value's field and shift every later one; CR and LF
  // would end the record's line in a settings file; a NUL makes any text
  // file binary (the CSV log, the settings file). They become blanks here,
  // where every value enters the table, so that the grid, the sheet, the
  // scripts, the log and the saved file all see the same text.
  ItemRecord& r = items_[static_cast<std::size_t>(row)].record;
  if (value.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos) r.assignField(kFieldValue, value);
  else r.setValue(blankFieldBreaks(value));
  recordWritten(row);
}

int ItemTable::checkConsistency(Ui& ui, int gridRows) const {
  if (gridRows == upperBound() + 1) {
    for (int i = 1; i <= upperBound(); ++i) {
      if (items_[static_cast<std::size_t>(i)].record.empty()) {
        ui.message("MeasureItemに破損データがありました", "", Icon::Warning, Buttons::Ok);
        return 1;
      }
    }
    return 0;
  }
  ui.message("MeasureItemと計測項目の数が一致しません関数をスキップしました\n\nMeasureItem=" +
                 std::to_string(upperBound()) + "個",
             "", Icon::Warning, Buttons::Ok);
  return 1;
}

}  // namespace vantor
