#pragma once
// The historian's local spool: an SQLite file (WAL, synchronous=FULL for
// what is added) holding measurements in COPY text, in the order they were
// handed over, until the server has stored them. A measurement added is on
// disk when add() returns, so a crash of the program or the system keeps
// it. Removal is not synced: a removal lost in a crash only sends the rows
// again, which the server's unique key absorbs.
//
// One Spool object per thread; any number may open the same file.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantor::historian {

struct SpoolRecord {
  std::int64_t seq = 0;
  std::int64_t values = 0;  // item values (COPY lines) in the payload
  std::string payload;
};

struct SpoolTotals {
  std::int64_t records = 0, values = 0, bytes = 0;
};

class Spool {
 public:
  static std::unique_ptr<Spool> open(const std::string& path, std::string& error);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Adds records (seq is given by the spool) in one transaction.
  bool add(const std::vector<SpoolRecord>& records, std::string& error);
  // The oldest records, as many as make up `maxValues` values (at least one).
  bool peek(std::int64_t maxValues, std::vector<SpoolRecord>& out, std::string& error);
  // Removes every record up to `seq`.
  bool removeUpTo(std::int64_t seq, std::string& error);
  bool totals(SpoolTotals& out, std::string& error);

 private:
  explicit Spool(sqlite3* db) : db_(db) {}
  std::string cause() const;
  sqlite3* db_;
  sqlite3_stmt* add_ = nullptr;
  sqlite3_stmt* peek_ = nullptr;
};

}  // namespace vantor::historian
