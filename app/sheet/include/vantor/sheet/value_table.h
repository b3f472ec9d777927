#pragma once
// The value table shown by the window frmValue: a text grid with a header
// row "|項目|略名|値" (column 0 is the fixed column) and one row per item.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

class ItemTable;

class ValueTable {
 public:
  static constexpr int kColumns = 4;
  static constexpr std::string_view kFormat = "|項目|略名|値";
  // Widths of columns 1..3 in grid units; column 0 is left to the view.
  static constexpr std::array<int, kColumns> kColumnWidths = {0, 1000, 500, 500};

  ValueTable();

  int rows() const { return static_cast<int>(grid_.size()); }  // header row included
  int columns() const { return kColumns; }
  const std::string& cell(int row, int col) const;  // "" outside the grid
  void setCell(int row, int col, std::string text);
  void setRows(int rows);  // at least 1; new rows are empty

  // Opening the window: header, then 項目, 略名 and 値 of every item row.
  void fill(const ItemTable& items);
  // The refresh at every redraw: the row count follows the item table and
  // each column k >= 1 is refilled from the first item-table column with the
  // same header text.
  void refreshByHeader(const ItemTable& items);

  // Bumped by every change; the window compares it to know when to repaint.
  std::uint64_t revision() const { return revision_; }

 private:
  std::vector<std::array<std::string, kColumns>> grid_;
  std::uint64_t revision_ = 0;
};

}  // namespace vantor
