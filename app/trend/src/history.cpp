#include "vantor/trend/history.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "vantor/base/vbconv.h"

namespace vantor::trend {

double pointValue(std::string_view text) {
  // Most value texts are plain decimals ("2.345", "-12", "25.3"): read those
  // at once. Anything else takes the program's own reading of numbers.
  if (!text.empty()) {
    const char c0 = text[0];
    const bool plainStart = (c0 >= '0' && c0 <= '9') || c0 == '.' ||
                            (c0 == '-' && text.size() > 1 && ((text[1] >= '0' && text[1] <= '9') || text[1] == '.'));
    if (plainStart) {
      double v;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec == std::errc() && r.ptr == text.data() + text.size()) return std::isfinite(v) ? v : kGap;
    }
  }
  double v;
  if (!parseNumber(text, v) || !std::isfinite(v)) return kGap;
  return v;
}

std::uint64_t nextRevision() {
  // One count for all histories: a history that replaces another never
  // shows one of its revisions.
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

std::size_t Ring::push(double v) {
  if (values_.size() < capacity_) {
    if (values_.size() == values_.capacity())
      values_.reserve(std::min(capacity_, std::max<std::size_t>(1024, values_.size() * 2)));
    values_.push_back(v);
    return values_.size() - 1;
  }
  std::size_t s = head_;
  values_[s] = v;
  if (++head_ == capacity_) head_ = 0;
  return s;
}

void Column::push(double v) {
  const std::size_t s = values_.push(v);
  const std::size_t k = s / kBlock;
  if (k >= blocks_.size()) blocks_.resize(k + 1);
  Block& b = blocks_[k];
  if (s % kBlock == 0) b = Block{};
  if (++b.stored == 1) b.first = v;
  b.last = v;
  if (isGap(v)) {
    ++b.gaps;
  } else {
    if (v < b.min) b.min = v;
    if (v > b.max) b.max = v;
  }
}

int History::find(std::string_view name) const {
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].name() == name) return static_cast<int>(c);
  return -1;
}

int History::addColumn(std::string name) {
  Column col(std::move(name), capacity_);
  for (std::size_t i = 0; i < size(); ++i) col.push(kGap);
  columns_.push_back(std::move(col));
  revision_ = nextRevision();
  return columns() - 1;
}

std::size_t History::lowerBound(double x) const { return lowerBoundFrom(0, x); }

std::size_t History::lowerBoundFrom(std::size_t from, double x) const {
  const std::size_t n = size();
  if (from >= n || x_[from] >= x) return from < n ? from : n;
  // Gallop from `from`, then halve: a caller walking forward in small steps
  // pays for the step, not for the whole history.
  std::size_t lo = from, step = 1, hi = from + 1;
  while (hi < n && x_[hi] < x) {
    lo = hi;
    step *= 2;
    hi = lo + step;
  }
  if (hi > n) hi = n;
  // x_[lo] < x, and x_[hi] >= x or hi == n.
  while (hi - lo > 1) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (x_[mid] < x) lo = mid;
    else hi = mid;
  }
  return hi;
}

std::size_t History::nearest(double x) const {
  const std::size_t n = size();
  if (n == 0) return 0;
  std::size_t i = lowerBound(x);
  if (i == n) return n - 1;
  if (i == 0) return 0;
  return x - x_[i - 1] <= x_[i] - x ? i - 1 : i;
}

void History::appendRow(double x, const double* values) {
  if (x_.size() > 0 && !(x >= x_.back())) x = x_.back();
  if (x_.full()) ++dropped_;
  x_.push(x);
  for (auto& c : columns_) c.push(*values++);
  ++appended_;
  revision_ = nextRevision();
}

void History::appendUnordered(double x, const double* values) {
  if (x_.full()) ++dropped_;
  x_.push(x);
  for (auto& c : columns_) c.push(*values++);
  ++appended_;
  revision_ = nextRevision();
}

bool History::sortRows() {
  const std::size_t n = size();
  bool sorted = true;
  for (std::size_t i = 1; i < n && sorted; ++i) sorted = !(x_[i] < x_[i - 1]);
  if (sorted) return false;
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return x_[a] < x_[b]; });
  History sortedRows(capacity_, kind_);
  for (const auto& c : columns_) sortedRows.addColumn(c.name());
  std::vector<double> row(columns_.size());
  for (std::size_t i : order) {
    for (std::size_t c = 0; c < columns_.size(); ++c) row[c] = columns_[c].values()[i];
    sortedRows.appendRow(x_[i], row.data());
  }
  sortedRows.dropped_ = dropped_;
  sortedRows.appended_ = appended_;
  sortedRows.revision_ = nextRevision();
  *this = std::move(sortedRows);
  return true;
}

void History::keepColumns(const std::vector<int>& keep) {
  std::vector<Column> kept;
  kept.reserve(keep.size());
  for (int c : keep) kept.push_back(std::move(columns_[static_cast<std::size_t>(c)]));
  columns_ = std::move(kept);
  revision_ = nextRevision();
}

void History::clear() {
  x_.clear();
  columns_.clear();
  dropped_ = appended_ = 0;
  revision_ = nextRevision();
}

}  // namespace vantor::trend
