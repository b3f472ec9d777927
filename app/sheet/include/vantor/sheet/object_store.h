#pragma once
// The sheet's objects: one list entry per object, each with its list name
// (what the object list lstCodelist shows) and its code line. The code lines
// are also seen as the 1-based code-line array: codeLine(i) for
// i = 1 .. upperBound() belongs to list position i − 1.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vantor/sheet/code_line.h"

namespace vantor {

class ObjectStore {
 public:
  // Number of objects; also the upper bound of the code-line array.
  int size() const { return static_cast<int>(objects_.size()); }
  int upperBound() const { return size(); }
  bool empty() const { return objects_.empty(); }

  // Code-line array, 1-based; "" outside 1 .. upperBound().
  const std::string& codeLine(int i) const;
  void setCodeLine(int i, std::string codeLine);
  // List entries, 0-based; "" outside 0 .. size() − 1.
  const std::string& name(int position) const;
  void setName(int position, std::string name);

  // Appends an object at the end; returns its list position.
  int append(std::string name, std::string codeLine);
  // Removes the object at a list position: later objects move up by one and
  // the list is left without a selection. Out-of-range positions do nothing.
  void remove(int position);
  void clear();

  // Selected list position, −1 for none.
  int selected() const { return selected_; }
  void setSelected(int position);

  // The smallest positive number that is no object's field 0.
  int newNumber() const;

  // Appends the objects of settings-file lines after the existing ones; each
  // gets a new number and its file line (as normalised) as list name. Empty
  // lines and lines without a space are skipped. Returns the number added.
  int loadFileLines(const std::vector<std::string>& lines);
  bool loadFileLine(std::string_view line);
  // One file line per object, in list order.
  std::vector<std::string> fileLines() const;

  // The code line at i taken apart, cached until the line changes.
  const ParsedCodeLine& parsed(int i) const;
  // The items object i is bound to in `items` (findBoundItems()), cached
  // until the line changes or the table's names revision does; value writes
  // keep them. All -1 outside 1 .. upperBound().
  const BoundItems& boundItems(int i, const ItemTable& items) const;

  // Bumped by every change.
  std::uint64_t revision() const { return revision_; }

 private:
  // What is worked out from a code line, dropped with the line: its parts,
  // and its items as found for the table names revision `itemsFor` (0: not
  // yet).
  struct Parsed {
    ParsedCodeLine line;
    mutable std::uint64_t itemsFor = 0;
    mutable BoundItems items = kNoBoundItems;
  };
  struct Entry {
    std::string name;
    std::string code;
    mutable std::shared_ptr<const Parsed> parsed;
  };
  std::vector<Entry> objects_;
  int selected_ = -1;
  std::uint64_t revision_ = 0;
};

}  // namespace vantor
