#include "vantor/trend/live_feed.h"

#include <algorithm>
#include <cmath>

#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/trend/time_text.h"

namespace vantor::trend {

void LiveFeed::begin(const ItemTable& items) {
  const std::size_t count = static_cast<std::size_t>(std::max(1, items.size()));
  const std::size_t perItem = std::clamp<std::size_t>(kLiveBudget / count, 1, capacity_);
  history_ = History(perItem, XKind::Time);
  names_.clear();
  columnOf_.clear();
  started_ = true;
  ++generation_;
}

double LiveFeed::now(Clock& clock) {
  const double wall = toSeconds(clock.now());
  const std::int64_t ms = clock.uptimeMs();
  if (history_.empty()) {
    anchorWall_ = wall;
    anchorMs_ = ms;
    return wall;
  }
  double t = anchorWall_ + static_cast<double>(ms - anchorMs_) / 1000.0;
  // The wall clock has a resolution of a second: only a jump of more than
  // that counts.
  if (wall > t + 2.0) {
    anchorWall_ = wall;
    anchorMs_ = ms;
    t = wall;
  }
  return t;
}

void LiveFeed::cycle(const ItemTable& items, Clock& clock, bool startsRun) {
  if (!enabled_) return;
  if (startsRun || !started_) begin(items);

  const int count = items.size();
  // Columns follow the names of the items; looked up again only when a
  // name changed.
  bool same = static_cast<int>(names_.size()) == count;
  for (int k = 0; same && k < count; ++k) same = names_[static_cast<std::size_t>(k)] == items[k].name();
  if (!same) {
    names_.resize(static_cast<std::size_t>(count));
    columnOf_.assign(static_cast<std::size_t>(count), -1);
    std::unordered_map<std::string, int> columns;
    for (int c = 0; c < history_.columns(); ++c) columns.emplace(history_.name(c), c);
    std::unordered_map<std::string, bool> taken;
    for (int k = 0; k < count; ++k) {
      const std::string& name = items[k].name();
      names_[static_cast<std::size_t>(k)] = name;
      if (name.empty() || !taken.emplace(name, true).second) continue;
      auto it = columns.find(name);
      const int c = it != columns.end() ? it->second : history_.addColumn(name);
      columnOf_[static_cast<std::size_t>(k)] = c;
    }
  }
  row_.assign(static_cast<std::size_t>(history_.columns()), kGap);
  for (int k = 0; k < count; ++k) {
    const int c = columnOf_[static_cast<std::size_t>(k)];
    if (c < 0) continue;
    // The number the table read from the value; none or an infinite one is a gap.
    const std::optional<double>& v = items.number(k).whole;
    row_[static_cast<std::size_t>(c)] = v && std::isfinite(*v) ? *v : kGap;
  }
  history_.appendRow(now(clock), row_.data());
}

}  // namespace vantor::trend
