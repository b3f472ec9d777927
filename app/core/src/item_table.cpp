#include "vantor/core/item_table.h"

#include <algorithm>
#include <cmath>

#include "vantor/base/fields.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/ports.h"

namespace vantor {

namespace {
const std::string kEmpty;
}

ItemTable::ItemTable() { reset(); }

void ItemTable::reset() {
  grid_.clear();
  grid_.push_back({"", "ID", "項目", "デバイス", "略名", "値"});
  records_.assign(1, std::string());
  structuralChange();
}

void ItemTable::structuralChange() {
  ++revision_;
  journal_.clear();
  journalBase_ = revision_;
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
  return grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void ItemTable::setCell(int row, int col, std::string text) {
  if (row < 0 || row >= rows() || col < 0 || col >= kColumns) return;
  grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
  ++revision_;
}

void ItemTable::setRows(int n) {
  if (n < 1) n = 1;
  grid_.resize(static_cast<std::size_t>(n));
  structuralChange();
}

void ItemTable::appendRow() {
  grid_.emplace_back();
  structuralChange();
}

void ItemTable::removeRow(int row) {
  if (row < 1 || row >= rows()) return;
  grid_.erase(grid_.begin() + row);
  structuralChange();
}

const std::string& ItemTable::record(int i) const {
  if (i < 0 || i > upperBound()) return kEmpty;
  return records_[static_cast<std::size_t>(i)];
}

void ItemTable::setRecord(int i, std::string rec) {
  if (i < 0 || i > upperBound()) return;
  records_[static_cast<std::size_t>(i)] = std::move(rec);
  recordWritten(i);
}

void ItemTable::resizeRecords(int ub) {
  if (ub < 0) ub = 0;
  records_.resize(static_cast<std::size_t>(ub) + 1);
  structuralChange();
}

void ItemTable::removeRecord(int i) {
  if (i < 1 || i > upperBound()) return;
  records_.erase(records_.begin() + i);
  structuralChange();
}

int ItemTable::findByName(std::string_view name) const {
  for (int r = 1; r < rows(); ++r)
    if (grid_[static_cast<std::size_t>(r)][2] == name) return r;
  return 0;
}

int ItemTable::newId() const {
  // Restart the walk whenever the candidate is taken: the result is the
  // smallest free positive ID, so IDs of deleted rows are reused.
  long long candidate = 1;
  bool restart = true;
  while (restart) {
    restart = false;
    for (int i = 1; i <= upperBound(); ++i) {
      auto fields = splitFields(records_[static_cast<std::size_t>(i)], '\t');
      double id;
      if (parseNumber(fields[0], id) && id == static_cast<double>(candidate)) {
        ++candidate;
        restart = true;
        break;
      }
    }
  }
  return static_cast<int>(candidate);
}

void ItemTable::writeValue(int row, const std::string& newValue) {
  // A TAB would end the value's field and shift every later one; CR and LF
  // would end the record's line in a settings file. They become blanks here,
  // where every value enters the table, so that the grid, the sheet, the
  // scripts, the log and the saved file all see the same text.
  const std::string value = blankFieldBreaks(newValue);
  setCell(row, 5, value);
  if (row < 1 || row > upperBound()) return;
  // Replace field 4 in place; a record with fewer fields is padded to five.
  std::string& rec = records_[static_cast<std::size_t>(row)];
  std::size_t start = 0;
  for (int f = 0; f < kFieldValue; ++f) {
    std::size_t tab = rec.find('\t', start);
    if (tab == std::string::npos) {
      rec.append(static_cast<std::size_t>(kFieldValue - f), '\t');
      start = rec.size();
      break;
    }
    start = tab + 1;
  }
  std::size_t end = rec.find('\t', start);
  rec.replace(start, (end == std::string::npos ? rec.size() : end) - start, value);
  recordWritten(row);
}

int ItemTable::checkConsistency(Ui& ui) const {
  if (rows() == upperBound() + 1) {
    for (int i = 1; i <= upperBound(); ++i) {
      if (records_[static_cast<std::size_t>(i)].empty()) {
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
