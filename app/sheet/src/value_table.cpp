/*
 * Keeps a grid of text cells whose row 0 holds header labels and whose further rows hold one item
 * each. Reads outside the grid give a shared empty string, writes outside it are dropped, and each
 * change that goes through bumps revision_.
 */
#include "vantor/sheet/value_table.h"

#include "vantor/core/item_grid.h"

namespace vantor {

namespace {
const std::string kEmpty;
}

ValueTable::ValueTable() { grid_.push_back({"", "項目", "略名", "値"}); }

const std::string& ValueTable::cell(int row, int col) const {
  // The static empty string outlives every call, so the reference stays valid.
  if (row < 0 || row >= rows() || col < 0 || col >= kColumns) return kEmpty;
  return grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void ValueTable::setCell(int row, int col, std::string text) {
  if (row < 0 || row >= rows() || col < 0 || col >= kColumns) return;
  grid_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
  ++revision_;
}

void ValueTable::setRows(int n) {
  // Never fewer than one row, so the header survives; zero or a negative count gives just the
  // header.
  grid_.resize(static_cast<std::size_t>(n < 1 ? 1 : n));
  ++revision_;
}

void ValueTable::fill(const ItemTable& items) {
  // The header is rebuilt first, so row k + 1 holds item k and column 0 of each item row stays
  // empty.
  grid_.assign(1, {"", "項目", "略名", "値"});
  grid_.resize(static_cast<std::size_t>(items.size()) + 1);
  for (int k = 0; k < items.size(); ++k) {
    auto& row = grid_[static_cast<std::size_t>(k) + 1];
    const ItemRecord& item = items[k];
    row[1] = item.name();
    row[2] = item.shortName();
    row[3] = item.value();
  }
  ++revision_;
}

void ValueTable::refreshByHeader(const ItemTable& items) {
  // Existing rows keep their cells; added rows start empty.
  grid_.resize(static_cast<std::size_t>(items.size()) + 1);
  for (int k = 1; k < kColumns; ++k) {
    // The item grid's column of the same header text.
    int from = 0;
    // Takes the first item-grid column whose header matches; a header without a match leaves its
    // column as it was.
    for (int j = 1; j < ItemGrid::kColumns && from == 0; ++j)
      if (ItemGrid::kHeader[static_cast<std::size_t>(j)] == grid_[0][static_cast<std::size_t>(k)]) from = j;
    if (from == 0) continue;
    for (int r = 1; r < rows(); ++r)
      grid_[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] = items[r - 1].field(ItemGrid::fieldOf(from));
  }
  ++revision_;
}

}  // namespace vantor
