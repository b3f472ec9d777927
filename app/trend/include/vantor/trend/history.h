#pragma once
// The values of items over time: one shared column of x (a time in seconds,
// or a row number) and one column of y per item, all of one length. A value
// that is no number is a gap (NaN): curves break there, never drop to 0.
//
// The history is bounded: it keeps at most capacity() rows, and a row
// appended beyond that drops the oldest one. Rows are kept in order of x
// (the writer appends them so); the decimation relies on that.
//
// Every y column keeps, for each block of kBlock stored values, their
// minimum, maximum and number of gaps, so that a pixel column of a plot that
// covers many blocks is summed up without reading every value.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vantor::trend {

inline constexpr std::size_t kDefaultCapacity = 1'000'000;
// The values (8 bytes each) that one history keeps in all at most.
inline constexpr std::size_t kValueBudget = 50'000'000;
inline constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

inline bool isGap(double v) { return v != v; }

// A value text as a point: the whole text, blanks around it aside, is one
// number (as the program reads numbers: sign, digits, one decimal point,
// exponent, or &H / &O); anything else ("Err5", "", "12kg", a date) is a gap.
// A number too large for a double is a gap too.
double pointValue(std::string_view text);

// A bounded ring of values in logical order (0 = oldest).
class Ring {
 public:
  explicit Ring(std::size_t capacity) : capacity_(capacity ? capacity : 1) {}
  std::size_t size() const { return values_.size() < capacity_ ? values_.size() : capacity_; }
  std::size_t capacity() const { return capacity_; }
  bool full() const { return values_.size() == capacity_; }
  // Physical slot of logical index i.
  std::size_t slot(std::size_t i) const {
    if (!full()) return i;
    std::size_t p = head_ + i;
    return p >= capacity_ ? p - capacity_ : p;
  }
  double operator[](std::size_t i) const { return values_[slot(i)]; }
  double back() const { return (*this)[size() - 1]; }
  // Stores `v` as the newest value (dropping the oldest when full) and
  // returns the slot it went into.
  std::size_t push(double v);
  // Appends `n` values in order, as n pushes would.
  void append(const double* v, std::size_t n);
  // Room for `n` values (at most the capacity) without growing on the way.
  void reserve(std::size_t n) { values_.reserve(n < capacity_ ? n : capacity_); }
  const double* data() const { return values_.data(); }
  void clear() {
    values_.clear();
    values_.shrink_to_fit();
    head_ = 0;
  }

 private:
  std::vector<double> values_;
  std::size_t capacity_;
  std::size_t head_ = 0;  // when full: slot of the oldest value
};

// A y column with its block summaries.
class Column {
 public:
  static constexpr std::size_t kBlock = 64;
  struct Block {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    // The block's first and last value: a block without gaps is summed up
    // without reading its values at all.
    double first = kGap, last = kGap;
    std::uint32_t stored = 0;  // values written into the block since it was last begun
    std::uint32_t gaps = 0;
  };

  Column(std::string name, std::size_t capacity) : name_(std::move(name)), values_(capacity) {}
  const std::string& name() const { return name_; }
  const Ring& values() const { return values_; }
  const std::vector<Block>& blocks() const { return blocks_; }
  void push(double v);
  // Appends `n` values in order, as n pushes would.
  void append(const double* v, std::size_t n);
  void reserve(std::size_t n) {
    values_.reserve(n);
    blocks_.reserve((std::min(n, values_.capacity()) + kBlock - 1) / kBlock);
  }
  // At least one value is a number.
  bool hasValues() const {
    for (const auto& b : blocks_)
      if (b.stored > b.gaps) return true;
    return false;
  }
  void clear() {
    values_.clear();
    blocks_.clear();
  }

 private:
  std::string name_;
  Ring values_;
  std::vector<Block> blocks_;
};

// What the x column counts.
enum class XKind {
  Time,  // local wall time in seconds since 1970-01-01 00:00 (see time_text.h)
  Row,   // the row number of a log, 1 = its first row of values
};

std::uint64_t nextRevision();

class History {
 public:
  explicit History(std::size_t capacity = kDefaultCapacity, XKind kind = XKind::Time)
      : capacity_(capacity ? capacity : 1), kind_(kind), x_(capacity_) {}

  std::size_t capacity() const { return capacity_; }
  XKind xKind() const { return kind_; }
  std::size_t size() const { return x_.size(); }
  bool empty() const { return size() == 0; }
  int columns() const { return static_cast<int>(columns_.size()); }
  const Column& column(int c) const { return columns_[static_cast<std::size_t>(c)]; }
  const std::string& name(int c) const { return column(c).name(); }
  // The column of that name, or -1.
  int find(std::string_view name) const;
  // A new column; the rows already kept are gaps in it.
  int addColumn(std::string name);

  double x(std::size_t row) const { return x_[row]; }
  double y(int c, std::size_t row) const { return column(c).values()[row]; }
  const Ring& xs() const { return x_; }
  // The first row whose x is not below `x` (size() when none).
  std::size_t lowerBound(double x) const;
  // The same, searching only from row `from` on (callers that walk forward).
  std::size_t lowerBoundFrom(std::size_t from, double x) const;
  // The row whose x is nearest to `x`; size() when empty.
  std::size_t nearest(double x) const;

  // Appends a row: `values` holds one value per column (columns() of them).
  // An x below the last one is raised to it, so the rows stay in order.
  void appendRow(double x, const double* values);
  // Appends rows given column by column: `xs` and every `ys[c]` (one per
  // column) hold `n` values each. Like appendUnordered row by row, in one go.
  void appendColumnsUnordered(const double* xs, const std::vector<std::vector<double>>& ys, std::size_t n);
  // Room for `rows` rows in every column there is (a reader that knows how
  // many will come); appending never needs it.
  void reserve(std::size_t rows) {
    x_.reserve(rows);
    for (auto& c : columns_) c.reserve(rows);
  }
  // The same without keeping the rows in order of x; sortRows() then puts
  // them in order (readers of logs whose times may go back).
  void appendUnordered(double x, const double* values);
  // Sorts the rows by x, rows of equal x keeping their order. False when
  // they were in order already.
  bool sortRows();
  // Keeps only the columns whose numbers `keep` lists, in that order.
  void keepColumns(const std::vector<int>& keep);
  // Rows that were dropped to stay within the capacity since the last clear.
  std::uint64_t dropped() const { return dropped_; }
  // Rows appended since the last clear.
  std::uint64_t appended() const { return appended_; }
  // Forgets every row and column.
  void clear();
  // Changes with every change; no two histories share one.
  std::uint64_t revision() const { return revision_; }

 private:
  std::size_t capacity_;
  XKind kind_;
  Ring x_;
  std::vector<Column> columns_;
  std::uint64_t dropped_ = 0, appended_ = 0, revision_ = nextRevision();
};

}  // namespace vantor::trend
