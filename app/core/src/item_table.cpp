#include "vantor/core/item_table.h"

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
  ++revision_;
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
  ++revision_;
}

void ItemTable::appendRow() {
  grid_.emplace_back();
  ++revision_;
}

void ItemTable::removeRow(int row) {
  if (row < 1 || row >= rows()) return;
  grid_.erase(grid_.begin() + row);
  ++revision_;
}

const std::string& ItemTable::record(int i) const {
  if (i < 0 || i > upperBound()) return kEmpty;
  return records_[static_cast<std::size_t>(i)];
}

void ItemTable::setRecord(int i, std::string rec) {
  if (i < 0 || i > upperBound()) return;
  records_[static_cast<std::size_t>(i)] = std::move(rec);
  ++revision_;
}

void ItemTable::resizeRecords(int ub) {
  if (ub < 0) ub = 0;
  records_.resize(static_cast<std::size_t>(ub) + 1);
  ++revision_;
}

void ItemTable::removeRecord(int i) {
  if (i < 1 || i > upperBound()) return;
  records_.erase(records_.begin() + i);
  ++revision_;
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

void ItemTable::writeValue(int row, const std::string& value) {
  setCell(row, 5, value);
  if (row < 1 || row > upperBound()) return;
  auto fields = splitFields(records_[static_cast<std::size_t>(row)], '\t');
  if (fields.size() <= static_cast<std::size_t>(kFieldValue)) fields.resize(kFieldValue + 1);
  fields[kFieldValue] = value;
  records_[static_cast<std::size_t>(row)] = joinFields(fields, '\t');
  ++revision_;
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
