#pragma once
// The measurement item table: one typed record per item, in table order,
// shown as the item grid (a header row, then one row per item). Grid row i
// is item i; its columns 1-5 are fields 0-4 of the item's record and column
// 0 the item editor's row marker. Row 0 is the header row and its record,
// element 0, is the empty record that belongs to no item.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantor/core/item_record.h"

namespace vantor {

class Ui;

// Board port choices of the item editor, in order (the first is empty).
inline constexpr std::array<std::string_view, 6> kPortChoices = {
    "",
    "Port0 電圧(PinNumber:1-26)",
    "Port1 電圧(PinNumber:2-25)",
    "Port2 電圧(PinNumber:3-24)",
    "Port3 電圧(PinNumber:4-23)",
    "Port5 温度(基盤上のセンサー)",
};

class ItemTable {
 public:
  // Grid columns.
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

  ItemTable();

  // Rows of the grid: the header row and one row per item.
  int rows() const { return static_cast<int>(items_.size()); }
  int itemCount() const { return rows() - 1; }
  // The last record number; the same as itemCount().
  int upperBound() const { return itemCount(); }

  // A grid cell as text: row 0 is the header, column 0 the row marker,
  // columns 1-5 the record's fields 0-4. "" outside the grid.
  const std::string& cell(int row, int col) const;
  // Writes the marker (column 0) or the record field a column shows. The
  // header row does not change.
  void setCell(int row, int col, std::string text);

  // The record of item i; the empty record outside 1 .. itemCount().
  const ItemRecord& record(int i) const;
  void setRecord(int i, ItemRecord record);
  void setField(int i, ItemField field, std::string text);

  // Appends an item (by default with the empty record); returns its row.
  int appendItem(ItemRecord record = {});
  // Removes item i and closes the gap; no effect outside 1 .. itemCount().
  void removeItem(int i);
  // Grows or shrinks to `count` items, keeping the first ones; new items have the empty record.
  void resize(int count);
  // Replaces every item (no markers).
  void assign(std::vector<ItemRecord> records);
  // The same with the records recordOf(1) .. recordOf(count), made in place.
  template <class RecordOf>
  void assign(int count, RecordOf&& recordOf) {
    items_.clear();
    items_.reserve(static_cast<std::size_t>(count < 0 ? 0 : count) + 1);
    items_.emplace_back();
    for (int i = 1; i <= count; ++i) items_.emplace_back(recordOf(i));
    structuralChange();
  }
  // Start-up state: no items.
  void reset();

  // The first item from row 1 down whose name (項目) equals `name` exactly;
  // 0 if none. Constant time: the table keeps an index of the names.
  int findByName(std::string_view name) const;
  // Smallest positive ID that no record uses.
  int newId() const;
  // Sets the value (field 4, column 5) of item `row`; a record with fewer
  // fields is padded to five. TAB, CR and LF in the value are stored as
  // blanks: a value never moves a field.
  void writeValue(int row, std::string_view value);
  // 0 = consistent; 1 = inconsistent, after showing the matching warning.
  // `gridRows` is the number of rows of the grid the user works in (header
  // included); the table's own grid always has a row per record, so then
  // only an empty record is found.
  int checkConsistency(Ui& ui, int gridRows) const;
  int checkConsistency(Ui& ui) const { return checkConsistency(ui, rows()); }

  // Bumped by every change; views compare it to know when to refresh.
  std::uint64_t revision() const { return revision_; }
  // Changes whenever what findByName() answers may change: items added,
  // removed or replaced in bulk, or an item renamed; not when values or
  // other fields are written. No two tables ever share a value (a copy
  // shares it with its original until either changes), so readers may keep
  // rows found by name together with this number alone.
  std::uint64_t namesRevision() const { return namesRevision_; }

  // The item numbers whose record was written (setRecord, setField, setCell
  // of columns 1-5, writeValue) since revision `since`, oldest first,
  // possibly repeated. False when that is not known: items were added,
  // removed or reset since then, or too many writes happened. Lets readers
  // of the records catch up without comparing every record.
  bool recordChangesSince(std::uint64_t since, std::vector<int>& rows) const;
  // Changes whenever a field of item i other than its value is written
  // (setRecord, setField, setCell of columns 1-4); a value write keeps it.
  // With recordChangesSince() a reader that saw the same stamp before knows
  // that only the value can differ. Items added or moved since may carry any
  // stamp: after structural changes readers compare the fields themselves.
  std::uint64_t fieldsStamp(int i) const;

 private:
  struct Item {
    Item() = default;
    explicit Item(ItemRecord r) : record(std::move(r)) {}
    ItemRecord record;
    std::string marker;
    std::uint64_t fieldsStamp = 0;  // the revision of the last write of a field other than the value
  };
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Items were added, removed or replaced; `rowsMoved` unless only appended.
  void structuralChange(bool rowsMoved = true);
  void recordWritten(int i);
  void renamed(int i, const std::string& from, const std::string& to);
  void namesChanged();
  void rebuildNames() const;

  std::vector<Item> items_;  // [0]: the header row, the empty record
  std::uint64_t revision_ = 0;
  std::uint64_t namesRevision_ = 0;
  // Writes of single records since journalBase_: (revision after, item).
  std::vector<std::pair<std::uint64_t, int>> journal_;
  std::uint64_t journalBase_ = 0;
  // Name -> the items of that name, ascending. Rebuilt at the next lookup
  // after items were removed or inserted in bulk; kept up to date when an
  // item is appended or renamed while it is current.
  mutable std::unordered_map<std::string, std::vector<int>, NameHash, std::equal_to<>> byName_;
  mutable bool byNameStale_ = true;
};

}  // namespace vantor
