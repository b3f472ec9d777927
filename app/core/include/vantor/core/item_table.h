#pragma once
// The measurement item table: one typed record per item, in table order,
// items numbered from 0. How the options window's grid shows it (a header
// row, a marker column, items from row 1) is the grid adapter's business
// (item_grid.h); where an item number counts from 1 (scripts, grid rows,
// the settings file) the caller adds the 1.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vantor/base/string_hash.h"
#include "vantor/base/vbconv.h"
#include "vantor/core/item_record.h"

namespace vantor {

class Ui;

class ItemTable {
 public:
  using const_iterator = std::vector<ItemRecord>::const_iterator;

  ItemTable();

  int size() const { return static_cast<int>(records_.size()); }
  bool empty() const { return records_.empty(); }
  // Item k; the empty record outside 0 .. size() - 1.
  const ItemRecord& operator[](int k) const;
  // The number in item k's value, read from the text once per written
  // value (at the first call after the write); no number outside
  // 0 .. size() - 1.
  const TextNumber& number(int k) const;
  const_iterator begin() const { return records_.begin(); }
  const_iterator end() const { return records_.end(); }

  // Writes of one item; nothing happens outside 0 .. size() - 1.
  void set(int k, ItemRecord record);
  void setField(int k, ItemField field, std::string text);
  // Sets the value (field 4) of item k; a record with fewer fields is
  // padded to five. TAB, CR and LF in the value are stored as blanks: a
  // value never moves a field.
  void setValue(int k, std::string_view value);

  // Appends an item (by default with the empty record); returns its index.
  int append(ItemRecord record = {});
  // Removes item k and closes the gap.
  void erase(int k);
  // Grows or shrinks to `count` items, keeping the first ones; new items have the empty record.
  void resize(int count);
  // Replaces every item.
  void assign(std::vector<ItemRecord> records);
  // The same with the records recordOf(0) .. recordOf(count - 1), made in place.
  template <class RecordOf>
  void assign(int count, RecordOf&& recordOf) {
    const int n = count < 0 ? 0 : count;
    records_.clear();
    meta_.clear();
    records_.reserve(static_cast<std::size_t>(n));
    meta_.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      records_.emplace_back(recordOf(k));
      meta_.push_back(Meta::withKey(++nextKey_));
    }
    structuralChange();
  }
  // Start-up state: no items.
  void reset();

  // The first item whose name (項目) equals `name` exactly; -1 if none.
  // Constant time: the table keeps an index of the names.
  int find(std::string_view name) const;
  // Smallest positive ID that no record uses.
  int newId() const;
  // 0 = consistent; 1 = inconsistent, after showing the matching warning.
  // `gridRows` is the number of rows of the grid the user works in (header
  // included); the table's own grid always has a row per item, so then
  // only an empty record is found.
  int checkConsistency(Ui& ui, int gridRows) const;
  int checkConsistency(Ui& ui) const { return checkConsistency(ui, size() + 1); }

  // Bumped by every change; views compare it to know when to refresh.
  std::uint64_t revision() const { return revision_; }
  // Changes whenever what find() answers may change: items added, removed
  // or replaced in bulk, or an item renamed; not when values or other
  // fields are written. No two tables ever share a value (a copy shares it
  // with its original until either changes), so readers may keep items
  // found by name together with this number alone.
  std::uint64_t namesRevision() const { return namesRevision_; }

  // The items whose record was written (set, setField, setValue) since
  // revision `since`, oldest first, possibly repeated. False when that is
  // not known: items were added, removed or reset since then, or too many
  // writes happened. Lets readers of the records catch up without comparing
  // every record.
  bool changedSince(std::uint64_t since, std::vector<int>& items) const;
  // Changes whenever a field of item k other than its value is written
  // (set, setField); a value write keeps it. With changedSince() a reader
  // that saw the same stamp before knows that only the value can differ.
  // Items added or moved since may carry any stamp: after structural
  // changes readers compare the fields themselves.
  std::uint64_t fieldsStamp(int k) const;
  // A number that stays with item k while it is in the table (through
  // moves and writes) and that no other item of this table ever had; 0
  // outside the table. Lets a view keep its own marks on items.
  std::uint64_t key(int k) const;

 private:
  struct Meta {
    std::uint64_t fieldsStamp = 0;  // the revision of the last write of a field other than the value
    std::uint64_t key = 0;
    mutable TextNumber number;  // of the value, once numberRead
    mutable bool numberRead = false;
    static Meta withKey(std::uint64_t key) {
      Meta m;
      m.key = key;
      return m;
    }
  };
  // Items were added, removed or replaced; `rowsMoved` unless only appended.
  void structuralChange(bool rowsMoved = true);
  void recordWritten(int k);
  void renamed(int k, const std::string& from, const std::string& to);
  void namesChanged();
  void rebuildNames() const;

  bool valid(int k) const { return k >= 0 && k < size(); }

  std::vector<ItemRecord> records_;
  std::vector<Meta> meta_;  // beside records_, item by item
  std::uint64_t nextKey_ = 0;
  std::uint64_t revision_ = 0;
  std::uint64_t namesRevision_ = 0;
  // Writes of single records since journalBase_: (revision after, item).
  std::vector<std::pair<std::uint64_t, int>> journal_;
  std::uint64_t journalBase_ = 0;
  // Name -> the items of that name, ascending. Rebuilt at the next lookup
  // after items were removed or inserted in bulk; kept up to date when an
  // item is appended or renamed while it is current.
  mutable std::unordered_map<std::string, std::vector<int>, StringHash, std::equal_to<>> byName_;
  mutable bool byNameStale_ = true;
};

}  // namespace vantor
