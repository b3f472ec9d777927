// What a log may ask of the memory: the log readers against logs that ask
// for far more than their size (many columns, a huge row id, a line without
// end) and against memory that runs out. The allocations of this program go
// through a probe that measures the peak of live bytes and can fail on
// demand.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>

#include "fakes.h"
#include "vantor/logging/log_format.h"
#include "vantor/trend/log_reader.h"

using namespace vantor;
using namespace vantor::trend;

namespace {

std::atomic<bool> gTrack{false};
std::atomic<std::int64_t> gLive{0}, gPeak{0};
// Allocations of at least this many bytes fail.
std::atomic<std::size_t> gFailFrom{SIZE_MAX};

void* allocate(std::size_t n) {
  if (n >= gFailFrom.load(std::memory_order_relaxed)) throw std::bad_alloc();
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (gTrack.load(std::memory_order_relaxed)) {
    const std::int64_t live = gLive += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {}
  }
  return p;
}

void release(void* p) {
  if (p && gTrack.load(std::memory_order_relaxed)) gLive -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}

// The peak of bytes allocated (and not yet freed) while `body` runs.
template <class F>
std::int64_t peakOf(F&& body) {
  gLive = 0;
  gPeak = 0;
  gTrack = true;
  body();
  gTrack = false;
  return gPeak.load();
}

constexpr std::int64_t MiB = 1 << 20;

void writeFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// A header of `columns` names "c1", "c2", ... and `rows` rows of "1".
std::string csv(std::size_t columns, std::size_t rows) {
  std::string text;
  for (std::size_t c = 1; c <= columns; ++c) text += "c" + std::to_string(c) + ",";
  text += "\r\n";
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns; ++c) text += "1,";
    text += "\r\n";
  }
  return text;
}

std::string createTable(std::size_t columns) {
  std::string sql = "CREATE TABLE t (";
  for (std::size_t c = 1; c <= columns; ++c) sql += (c > 1 ? ", c" : "c") + std::to_string(c) + " TEXT";
  return sql + ");";
}

LoadRequest request(const std::string& path, LogKind kind) {
  LoadRequest r;
  r.path = path;
  r.kind = kind;
  r.table = "t";
  r.time.kind = TimeSource::Row;
  return r;
}

LoadResult load(const LoadRequest& r) {
  LoadProgress progress;
  return loadLog(r, progress);
}

}  // namespace

// Every form that allocates with malloc, so that each is freed as it was
// allocated (the aligned forms keep the library's own pair).
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

// Logs beyond the limits are refused with a message that says which limit,
// before their memory is taken: too many columns (a CSV header, an SQLite
// table), a line longer than a record may be.
TEST(LogLimitsTest, LogsBeyondTheLimitsAreRefusedWithAMessage) {
  test::TempDir dir;
  LogLimits small;
  small.columns = 8;
  small.recordBytes = 1024;

  writeFile(dir.file("wide.csv"), csv(9, 2));
  exec(dir.file("wide.db"), createTable(9) + "INSERT INTO t (c1) VALUES ('1');");
  // The third record (the second row) runs on for 64 KiB without an end.
  writeFile(dir.file("long.csv"), csv(2, 1) + std::string(64 << 10, '7'));
  struct Case {
    std::string file;
    LogKind kind;
    std::string error;
  } cases[] = {
      {"wide.csv", LogKind::Csv, "列が多すぎるため読み込めません（8 列まで）。"},
      {"wide.db", LogKind::Sqlite, "列が多すぎるため読み込めません（8 列まで）。"},
      {"long.csv", LogKind::Csv, "3 行目が長すぎるため読み込めません（1行 1 KiB まで）。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    LoadRequest r = request(dir.file(c.file), c.kind);
    r.limits = small;
    std::int64_t peak = peakOf([&] {
      LoadResult result = load(r);
      EXPECT_EQ(result.error, c.error);
      EXPECT_EQ(result.history.columns(), 0);
    });
    EXPECT_LT(peak, 1 * MiB);
    if (c.file != "long.csv") {
      EXPECT_EQ(inspectTable(r.path, c.kind, "t", small).error, c.error);
    }
  }

  // The default limits: every log the program writes is read (32,767 items),
  // a header of 40,000 columns (200 KB) is not.
  writeFile(dir.file("wider.csv"), csv(40000, 1));
  EXPECT_EQ(load(request(dir.file("wider.csv"), LogKind::Csv)).error,
            "列が多すぎるため読み込めません（32,768 列まで）。");
  writeFile(dir.file("widest.csv"), csv(32767, 2));
  LoadResult widest = load(request(dir.file("widest.csv"), LogKind::Csv));
  EXPECT_EQ(widest.error, "");
  EXPECT_EQ(widest.history.columns(), 32767);
  EXPECT_EQ(widest.history.size(), 2u);
}

// The memory a load takes follows the file, not what its header or its row
// ids promise: a table whose last row id is 10^12 holds two rows, a CSV log
// of a thousand columns three, and all values together stay within the
// budget (the newest rows kept).
TEST(LogLimitsTest, MemoryFollowsTheFileAndTheBudget) {
  test::TempDir dir;
  exec(dir.file("sparse.db"),
       createTable(200) + "INSERT INTO t (c1) VALUES ('1'); INSERT INTO t (rowid, c1) VALUES (1000000000000, '2');");
  writeFile(dir.file("wide.csv"), csv(1000, 3));
  for (const auto& [file, kind] :
       {std::pair{std::string("sparse.db"), LogKind::Sqlite}, std::pair{std::string("wide.csv"), LogKind::Csv}}) {
    SCOPED_TRACE(file);
    const std::int64_t peak = peakOf([&] {
      LoadResult r = load(request(dir.file(file), kind));
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.rows, kind == LogKind::Sqlite ? 2u : 3u);
    });
    EXPECT_LT(peak, 16 * MiB);
  }

  // 1,000 columns and the x column within 5,005 values: five rows kept.
  LoadRequest r = request(dir.file("wide.csv"), LogKind::Csv);
  r.limits.values = 5005;
  LoadResult budget = load(r);
  EXPECT_EQ(budget.history.capacity(), 5u);
  EXPECT_EQ(budget.history.size(), 3u);
  writeFile(dir.file("wide.csv"), csv(1000, 8));
  budget = load(r);
  EXPECT_EQ(budget.history.size(), 5u);
  EXPECT_EQ(budget.dropped, 3u);
  EXPECT_EQ(budget.history.x(0), 4.0);
}

// Memory that runs out while a log is read ends that load with a message;
// the program (here: this test) goes on.
TEST(LogLimitsTest, MemoryThatRunsOutFailsTheLoadNotTheProgram) {
  test::TempDir dir;
  writeFile(dir.file("log.csv"), csv(3, 100));
  // The read buffer is the first large allocation of a load.
  gFailFrom = 4096;
  LoadJob job(request(dir.file("log.csv"), LogKind::Csv));
  while (!job.done()) std::this_thread::yield();
  LoadResult r = job.take();
  gFailFrom = SIZE_MAX;
  EXPECT_EQ(r.error, "メモリが足りないため読み込めません。");
  EXPECT_EQ(r.history.size(), 0u);

  LoadJob again(request(dir.file("log.csv"), LogKind::Csv));
  while (!again.done()) std::this_thread::yield();
  EXPECT_EQ(again.take().history.size(), 100u);
}

TEST(CsvSplitterTest, FieldsBeyondTheMostAreNotKept) {
  CsvSplitter s;
  s.setMaxFields(3);
  std::vector<std::vector<std::string>> got;
  s.split("a,b,c,d,\"e,f\",g\r\n1\r\n", true,
          [&got](const std::vector<std::string_view>& f) { got.emplace_back(f.begin(), f.end()); });
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"1"}}));
}
