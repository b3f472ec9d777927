#pragma once
// The item table as the options window's grid (MSFlexGrid1) shows it: a
// header row, then one row per item (grid row r is item r - 1); column 0
// holds the item editor's row marker, columns 1-5 are fields 0-4 of the
// item's record. The column widths and the board's port choices of the
// editor live here too, beside the item editor that uses them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantor/core/item_table.h"

namespace vantor {

// Board port choices of the item editor, in order (the first is empty).
inline constexpr std::array<std::string_view, 6> kPortChoices = {
    "",
    "Port0 電圧(PinNumber:1-26)",
    "Port1 電圧(PinNumber:2-25)",
    "Port2 電圧(PinNumber:3-24)",
    "Port3 電圧(PinNumber:4-23)",
    "Port5 温度(基盤上のセンサー)",
};

class ItemGrid {
 public:
  enum Column : int {
    kColumnMarker = 0,
    kColumnId = 1,
    kColumnName = 2,
    kColumnKind = 3,
    kColumnShortName = 4,
    kColumnValue = 5,
  };
  static constexpr int kColumns = 6;
  static constexpr std::string_view kFormat = "|ID|項目|デバイス|略名|値";
  static constexpr std::array<std::string_view, kColumns> kHeader = {"", "ID", "項目", "デバイス", "略名", "値"};
  static constexpr std::array<int, kColumns> kColumnWidthsTwips = {200, 400, 2000, 1000, 500, 500};
  // The record field a grid column shows (columns 1-5).
  static constexpr ItemField fieldOf(int column) { return static_cast<ItemField>(column - 1); }
  // The item a grid row shows; -1 for the header row.
  static constexpr int itemOf(int row) { return row - 1; }

  explicit ItemGrid(ItemTable& table) : table_(table) {}

  ItemTable& table() { return table_; }
  const ItemTable& table() const { return table_; }

  // The header row and one row per item.
  int rows() const { return table_.size() + 1; }
  // A cell as text: row 0 is the header, column 0 the row marker, columns
  // 1-5 the record's fields 0-4. "" outside the grid.
  const std::string& cell(int row, int col) const;
  // Writes the marker (column 0) or the record field a column shows. The
  // header row does not change. A marker stays with its item while the
  // item stays in the table (a load replaces every item, and so clears them).
  void setCell(int row, int col, std::string text);

  // Bumped by every marker written (the table's revision counts the rest).
  std::uint64_t markerRevision() const { return markerWrites_; }

 private:
  ItemTable& table_;
  // (item key, marker text) of the items that carry one.
  std::vector<std::pair<std::uint64_t, std::string>> markers_;
  std::uint64_t markerWrites_ = 0;
};

}  // namespace vantor
