#pragma once
// The historian's local spool: an SQLite file (WAL, synchronous=FULL for
// what is added) holding measurements in the order they were handed over,
// until the server has stored them. A measurement added is on disk when
// add() returns, so a crash of the program or the system keeps it. Removal
// is not synced: a removal lost in a crash only sends the rows again, which
// the server's unique key absorbs.
//
// A measurement is kept compact: its station, time and a reference to its
// list of item names (stored once per list), and its values one after the
// other, each preceded by its length (a base-128 number).
//
// One Spool object per thread; any number may open the same file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantor::historian {

struct SpoolRecord {
  std::int64_t seq = 0;
  std::string station;
  std::int64_t microseconds = 0;
  std::int64_t names = 0;   // the id of its list of item names
  std::int64_t values = 0;  // how many values the payload holds
  std::string payload;
};

struct SpoolTotals {
  std::int64_t records = 0, values = 0, bytes = 0;
};

// Texts one after the other, each preceded by its length.
void appendPacked(std::string& out, std::string_view text);
// The texts of a packed run; false when it is damaged.
bool unpack(std::string_view packed, std::vector<std::string_view>& out);

class Spool {
 public:
  static std::unique_ptr<Spool> open(const std::string& path, std::string& error);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Stores a list of item names (durably); its id for the records.
  bool addNames(const std::vector<std::string>& names, std::int64_t& id, std::string& error);
  // A list stored before, packed.
  bool names(std::int64_t id, std::string& packed, std::string& error);
  // Removes lists that no record refers to.
  bool pruneNames(std::string& error);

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
