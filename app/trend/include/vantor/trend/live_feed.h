#pragma once
// The history of the run: after every acquisition cycle that ran to its
// end, a row with every item's value as a point (pointValue(): a value that
// is no number is a gap), at the time of the cycle's end.
//
// Columns are the items by name (of two items of one name the first counts,
// as in the log); an item that appears later gets gaps for the rows before.
// The first cycle of a run begins a new history.
//
// Times: the wall clock at the first row, then the monotonic clock from
// there, so the rows keep their order and their spacing (to the
// millisecond) when the wall clock is set back; when the wall clock runs
// ahead of that by more than two seconds (the machine slept), the rows
// follow it again.
//
// Memory: each item keeps at most kDefaultCapacity points, and all items
// together at most kLiveBudget, fixed from the item count when a history
// begins (10 items keep a million points each, 100 items 500,000).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantor/trend/history.h"

namespace vantor {
class Clock;
class ItemTable;
}  // namespace vantor

namespace vantor::trend {

inline constexpr std::size_t kLiveBudget = kValueBudget;

class LiveFeed {
 public:
  LiveFeed() = default;

  // Off, the cycles leave no rows (a run without windows keeps no history).
  void setEnabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // The largest number of points per item (tests use small ones).
  void setCapacity(std::size_t perItem) { capacity_ = perItem ? perItem : 1; }

  // After an acquisition cycle that ran to its end; `startsRun` for the
  // first cycle of a run.
  void cycle(const ItemTable& items, Clock& clock, bool startsRun);

  const History& history() const { return history_; }
  // Bumped when a new history begins (the old rows are gone).
  std::uint64_t generation() const { return generation_; }

 private:
  void begin(const ItemTable& items);
  double now(Clock& clock);

  bool enabled_ = false;
  std::size_t capacity_ = kDefaultCapacity;
  History history_{1};
  std::uint64_t generation_ = 0;
  bool started_ = false;
  // Item names as last seen and the column of each item (-1: none).
  std::vector<std::string> names_;
  std::vector<int> columnOf_;
  std::vector<double> row_;
  // The time of the first row by both clocks.
  double anchorWall_ = 0;
  std::int64_t anchorMs_ = 0;
};

}  // namespace vantor::trend
