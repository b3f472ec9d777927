/*
 * Shows the item table as a six-column grid: row 0 holds fixed header texts, and row r holds item
 * itemOf(r), with each column mapped to a record field by fieldOf. Marker texts live outside the
 * records in markers_, keyed by the table's per-item key, so a mark follows its item when rows
 * move. Reads out of range give an empty string, while writes out of range or to the header are
 * ignored.
 */
#include "vantor/core/item_grid.h"

#include <algorithm>

namespace vantor {

namespace {
const std::string kEmpty;

std::string headerText(int col) { return std::string(ItemGrid::kHeader[static_cast<std::size_t>(col)]); }
const std::array<std::string, ItemGrid::kColumns> kHeaderCells = {headerText(0), headerText(1), headerText(2),
                                                                  headerText(3), headerText(4), headerText(5)};
}  // namespace

const std::string& ItemGrid::cell(int row, int col) const {
  if (row < 0 || row >= rows() || col < 0 || col >= kColumns) return kEmpty;
  if (row == 0) return kHeaderCells[static_cast<std::size_t>(col)];
  const int k = itemOf(row);
  if (col != kColumnMarker) return table_[k].field(fieldOf(col));
  const std::uint64_t key = table_.key(k);
  // A linear search is used here, because setCell prunes the list on every marker write.
  for (const auto& m : markers_)
    if (m.first == key) return m.second;
  return kEmpty;
}

void ItemGrid::setCell(int row, int col, std::string text) {
  if (row < 1 || row >= rows() || col < 0 || col >= kColumns) return;
  const int k = itemOf(row);
  if (col != kColumnMarker) {
    table_.setField(k, fieldOf(col), std::move(text));
    return;
  }
  const std::uint64_t key = table_.key(k);
  // Marks of items no longer in the table go now; there are only ever a few.
  std::vector<std::uint64_t> live;
  for (int i = 0; i < table_.size(); ++i) live.push_back(table_.key(i));
  std::erase_if(markers_, [&](const auto& m) {
    return m.first == key || std::find(live.begin(), live.end(), m.first) == live.end();
  });
  // An empty text only removes the mark, while markerWrites_ counts every marker write.
  if (!text.empty()) markers_.emplace_back(key, std::move(text));
  ++markerWrites_;
}

}  // namespace vantor
