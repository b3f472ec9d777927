#pragma once
// The measurement item table: the item grid (header row + one row per item,
// six text columns) and the 1-based record array MeasureItem kept parallel
// with it. Element 0 of the record array exists, stays empty and belongs to
// no item; grid row i belongs to record i.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantor {

class Ui;

// Item kinds ("デバイス").
inline constexpr std::string_view kKindBoard = "PicNic";
inline constexpr std::string_view kKindScript = "式";
inline constexpr std::string_view kKindNumericInput = "数値入力";
inline constexpr std::string_view kKindWebText = "WebText";

// Record fields.
enum Field : int {
  kFieldId = 0,
  kFieldName = 1,
  kFieldKind = 2,
  kFieldShortName = 3,
  kFieldValue = 4,
  kFieldParam1 = 5,
  kFieldParam2 = 6,
  kFieldParam3 = 7,
  kFieldParam4 = 8,
};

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
  static constexpr int kColumns = 6;
  static constexpr std::string_view kFormat = "|ID|項目|デバイス|略名|値";
  static constexpr std::array<int, kColumns> kColumnWidthsTwips = {200, 400, 2000, 1000, 500, 500};

  ItemTable();

  // Grid.
  int rows() const { return static_cast<int>(grid_.size()); }
  int itemCount() const { return rows() - 1; }
  const std::string& cell(int row, int col) const;
  void setCell(int row, int col, std::string text);
  void setRows(int rows);  // at least 1; new rows have empty cells
  void appendRow();
  void removeRow(int row);  // row >= 1

  // Record array MeasureItem.
  int upperBound() const { return static_cast<int>(records_.size()) - 1; }
  const std::string& record(int i) const;
  void setRecord(int i, std::string record);
  void resizeRecords(int upperBound);  // keeps existing elements
  void removeRecord(int i);            // closes the gap

  // Start-up state: a header-only grid and the record array with element 0 only.
  void reset();

  // First item row (from 1 down) whose name cell equals `name` exactly; 0 if none.
  int findByName(std::string_view name) const;
  // Smallest positive ID that no record uses.
  int newId() const;
  // Sets column 5 of row i and field 4 of record i together. TAB, CR and LF
  // in the value are stored as blanks: a value never moves a field.
  void writeValue(int row, const std::string& value);
  // 0 = consistent; 1 = inconsistent, after showing the matching warning.
  int checkConsistency(Ui& ui) const;

  // Bumped by every change; views compare it to know when to refresh.
  std::uint64_t revision() const { return revision_; }

  // The record numbers whose record was written (setRecord, writeValue)
  // since revision `since`, oldest first, possibly repeated. False when that
  // is not known: the rows or records were added, removed or reset since
  // then, or too many writes happened. Lets readers of the records catch up
  // without comparing every record.
  bool recordChangesSince(std::uint64_t since, std::vector<int>& rows) const;

 private:
  void structuralChange();
  void recordWritten(int i);

  std::vector<std::array<std::string, kColumns>> grid_;
  std::vector<std::string> records_;
  std::uint64_t revision_ = 0;
  // Writes of single records since journalBase_: (revision after, record).
  std::vector<std::pair<std::uint64_t, int>> journal_;
  std::uint64_t journalBase_ = 0;
};

}  // namespace vantor
