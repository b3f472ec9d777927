#pragma once
// The database side of the data logger, on the SQLite C library.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantor {

// Compacts the database file at `path` through path + "_tmp", which replaces
// it by rename. False (and no "_tmp" left) when any step fails; the file is
// then as it was.
bool compactDatabase(const std::string& path);

// `name` in double quotes, inner double quotes doubled.
std::string quoteIdentifier(std::string_view name);

class SqliteLog {
 public:
  // Opens the database at `path`, creating the file when missing, in WAL
  // mode with synchronous=FULL. Null when it cannot be created, opened or
  // read as a database.
  static std::unique_ptr<SqliteLog> open(const std::string& path);
  ~SqliteLog();
  SqliteLog(const SqliteLog&) = delete;
  SqliteLog& operator=(const SqliteLog&) = delete;

  // Creates `table` with one TEXT column per distinct name unless a table
  // of exactly that name exists, then reads the table's columns. False when
  // there is no table to write into afterwards.
  bool useTable(const std::string& table, const std::vector<std::string_view>& names);

  // Inserts one row and commits it. names[i] gets values[i]; names that the
  // table lacks are skipped; of repeated names the first counts. The texts
  // need only live for the call.
  bool insert(const std::vector<std::string_view>& names, const std::vector<std::string_view>& values);

 private:
  explicit SqliteLog(sqlite3* db) : db_(db) {}
  bool prepareInsert(const std::vector<std::string_view>& names);

  sqlite3* db_;
  std::string table_;
  std::vector<std::string> columns_;  // the table's columns, table order
  // The INSERT for the last list of names, and the parameter of each name
  // (0 = not written).
  sqlite3_stmt* insert_ = nullptr;
  std::vector<std::string> insertNames_;
  std::vector<int> insertSlots_;
};

}  // namespace vantor
