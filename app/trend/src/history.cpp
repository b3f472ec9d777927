/*
 * Stores the x values and one Column per series, each on a Ring of fixed capacity. Once the Ring
 * is full, each new value overwrites the oldest slot. A Column keeps a summary per block of kBlock
 * slots (first, last, min, max, stored, gaps), updated on every push or append, which decimation
 * reads. appendRow keeps x non-decreasing, and lowerBoundFrom relies on that order. The unordered
 * appends leave sorting to sortRows. Every change takes a fresh revision from one process-wide
 * counter.
 */
#include "vantor/trend/history.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "vantor/base/vbconv.h"

namespace vantor::trend {

namespace {

// "-12", "2.345", "25.3": at most 15 digits, so both the digits and the
// power of ten are exact doubles and the one division rounds as strtod does.
inline bool shortDecimal(std::string_view text, double& out) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* p = text.data();
  const char* const end = p + text.size();
  const bool negative = p < end && *p == '-';
  p += negative;
  const char* const first = p;
  std::uint64_t mantissa = 0;
  while (p < end && static_cast<unsigned>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
  std::size_t digits = static_cast<std::size_t>(p - first), fraction = 0;
  if (p < end && *p == '.') {
    const char* const point = ++p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10)
      mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    fraction = static_cast<std::size_t>(p - point);
    digits += fraction;
  }
  // Rejects trailing text, a lone sign or point, and more than 15 digits. Example: "2.345" gives
  // mantissa 2345 and fraction 3, so 2345 / 1e3. ".5" and "5." are accepted; a leading '+' is not.
  if (p != end || digits == 0 || digits > 15) return false;
  const double v = static_cast<double>(mantissa) / kPowers[fraction];
  out = negative ? -v : v;
  return true;
}

}  // namespace

double pointValue(std::string_view text) {
  // Most value texts are short decimals: read those at once. Anything else
  // takes the program's own reading of numbers.
  double v;
  if (shortDecimal(text, v)) return v;
  if (const std::optional<double> exact = readNumber(text, NumberForm::ExactDecimal)) return *exact;
  const std::optional<double> n = readNumber(text, NumberForm::Whole);
  // Text no reading accepts, and infinite or NaN results, become gaps.
  return n && std::isfinite(*n) ? *n : kGap;
}

std::uint64_t nextRevision() {
  // One count for all histories: a history that replaces another never
  // shows one of its revisions.
  static std::atomic<std::uint64_t> counter{0};
  // The counter starts at 0, so the first revision handed out is 1.
  return ++counter;
}

// Below capacity, it appends, growing storage by doubling from 1024 and never past capacity. When
// full, it overwrites slot head_ and advances head_, wrapping at capacity. Returns the slot
// written.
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

void Ring::append(const double* v, std::size_t n) {
  // `room` is the number of free slots before the ring is full. Those values go in with one
  // insert; the rest go through push and overwrite the oldest.
  const std::size_t room = capacity_ - (values_.size() < capacity_ ? values_.size() : capacity_);
  const std::size_t direct = n < room ? n : room;
  if (values_.size() + direct > values_.capacity())
    values_.reserve(std::min(capacity_, std::max(values_.size() + direct, values_.size() * 2)));
  values_.insert(values_.end(), v, v + direct);
  for (std::size_t i = direct; i < n; ++i) push(v[i]);
}

void Column::append(const double* v, std::size_t n) {
  // The block-wise path is only for values that all land in fresh slots. Anything that would wrap
  // goes value by value through push.
  if (values_.full() || values_.size() + n > values_.capacity()) {
    for (std::size_t i = 0; i < n; ++i) push(v[i]);
    return;
  }
  // No value is dropped: the new values go into slots size() on, block by block.
  std::size_t s = values_.size();
  values_.append(v, n);
  const std::size_t end = s + n;
  // Blocks are grown to cover slot end - 1. Example: s = B - 2 and n = 5 give end = B + 3, so
  // blocks 0 and 1. The first pass adds 2 values to block 0; the second starts block 1 at slot B.
  if (n > 0 && (end - 1) / kBlock >= blocks_.size()) blocks_.resize((end - 1) / kBlock + 1);
  while (s < end) {
    const std::size_t k = s / kBlock, stop = std::min(end, (k + 1) * kBlock);
    Block& b = blocks_[k];
    // A write at a block's first slot starts the block afresh, so values overwritten after the
    // ring wraps leave nothing in its summary.
    if (s % kBlock == 0) b = Block{};
    const double* p = v;
    const std::size_t count = stop - s;
    if (b.stored == 0) b.first = p[0];
    b.stored += static_cast<std::uint32_t>(count);
    b.last = p[count - 1];
    double mn = b.min, mx = b.max;
    std::uint32_t gaps = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const double x = p[i];
      gaps += isGap(x);
      // A gap compares false both ways and leaves both as they are.
      mn = x < mn ? x : mn;
      mx = x > mx ? x : mx;
    }
    b.min = mn;
    b.max = mx;
    b.gaps += gaps;
    v += count;
    s = stop;
  }
}

// Same rules as append for one value: a gap is counted but leaves min and max alone.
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

// Linear search by name; the first match wins, and -1 means none.
int History::find(std::string_view name) const {
  for (std::size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c].name() == name) return static_cast<int>(c);
  return -1;
}

int History::addColumn(std::string name) {
  Column col(std::move(name), capacity_);
  // The new column is filled with gaps for the rows already stored, so every column has size()
  // values.
  for (std::size_t i = 0; i < size(); ++i) col.push(kGap);
  columns_.push_back(std::move(col));
  revision_ = nextRevision();
  return columns() - 1;
}

std::size_t History::lowerBound(double x) const { return lowerBoundFrom(0, x); }

// Returns the first row at or after `from` whose x is at least x, or size(). Example: with the
// answer at 10 from 0, hi probes 1, 3, 7, 15; x_[15] ≥ x, so halving between 7 and 15 finds 10.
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
  // Ties go to the earlier row. An empty history gives 0.
  return x - x_[i - 1] <= x_[i] - x ? i - 1 : i;
}

void History::appendRow(double x, const double* values) {
  // An x below the last one, or NaN, becomes the last x, so searches stay valid.
  if (x_.size() > 0 && !(x >= x_.back())) x = x_.back();
  // A full ring drops its oldest row on the push below.
  if (x_.full()) ++dropped_;
  x_.push(x);
  for (auto& c : columns_) c.push(*values++);
  ++appended_;
  revision_ = nextRevision();
}

// Keeps x as given; callers sort with sortRows before searching.
void History::appendUnordered(double x, const double* values) {
  if (x_.full()) ++dropped_;
  x_.push(x);
  for (auto& c : columns_) c.push(*values++);
  ++appended_;
  revision_ = nextRevision();
}

void History::appendColumnsUnordered(const double* xs, const std::vector<std::vector<double>>& ys, std::size_t n) {
  // Rows beyond the free room overwrite the oldest. Example: capacity 100, size 90, n = 25 counts
  // 15 dropped.
  const std::size_t room = capacity_ - size();
  if (n > room) dropped_ += n - room;
  x_.append(xs, n);
  for (std::size_t c = 0; c < columns_.size(); ++c) columns_[c].append(ys[c].data(), n);
  appended_ += n;
  revision_ = nextRevision();
}

// Returns false if x already never decreases. Otherwise it sorts stably by x, so equal x keep
// their order, and rebuilds through appendRow. The dropped and appended counts are carried over,
// and it takes a new revision.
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

// The listed columns are kept in the listed order. Each index must name an existing column.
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
