#include "vantor/sheet/value_table.h"

#include "vantor/core/item_table.h"

namespace vantor {

namespace {
const std::string kEmpty;
}

ValueTable::ValueTable() { grid_.push_back({"", "項目", "略名", "値"}); }

const std::string& ValueTable::cell(int row, int col) const {
  if (row < 0 || row >= rows() || col < 0 || col >= kColumns) return kEmpty;
  return grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void ValueTable::setCell(int row, int col, std::string text) {
  if (row < 0 || row >= rows() || col < 0 || col >= kColumns) return;
  grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
  ++revision_;
}

void ValueTable::setRows(int n) {
  grid_.resize(static_cast<std::size_t>(n < 1 ? 1 : n));
  ++revision_;
}

void ValueTable::fill(const ItemTable& items) {
  grid_.assign(1, {"", "項目", "略名", "値"});
  grid_.resize(static_cast<std::size_t>(items.rows()));
  for (int r = 1; r < items.rows(); ++r) {
    auto& row = grid_[static_cast<std::size_t>(r)];
    const ItemRecord& item = items.record(r);
    row[1] = item.name();
    row[2] = item.shortName();
    row[3] = item.value();
  }
  ++revision_;
}

void ValueTable::refreshByHeader(const ItemTable& items) {
  grid_.resize(static_cast<std::size_t>(items.rows() < 1 ? 1 : items.rows()));
  for (int k = 1; k < kColumns; ++k) {
    int from = 0;
    for (int j = 1; j < ItemTable::kColumns && from == 0; ++j)
      if (items.cell(0, j) == grid_[0][static_cast<std::size_t>(k)]) from = j;
    if (from == 0) continue;
    for (int r = 1; r < rows(); ++r)
      grid_[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = items.cell(r, from);
  }
  ++revision_;
}

}  // namespace vantor
