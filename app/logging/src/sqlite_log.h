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

// Why a database could not be used.
struct DatabaseError {
  // The path names no file that could be created: empty, a folder, or in a
  // folder that does not exist.
  bool invalidPath = false;
  // The table would need more columns than SQLite allows (that limit), or 0.
  int columnLimit = 0;
  std::size_t columns = 0;
  // The engine's words, with the system's where it failed on a file.
  std::string cause;
};

class SqliteLog {
 public:
  // Opens the database at `path`, creating the file when missing, in WAL
  // mode with synchronous=FULL. Null when it cannot be created, opened or
  // read as a database; `error` then says why.
  static std::unique_ptr<SqliteLog> open(const std::string& path, DatabaseError& error);
  ~SqliteLog();
  SqliteLog(const SqliteLog&) = delete;
  SqliteLog& operator=(const SqliteLog&) = delete;

  // Creates `table` with one TEXT column per distinct name unless a table
  // of exactly that name exists, then reads the table's columns. False when
  // there is no table to write into afterwards; `error` then says why.
  bool useTable(const std::string& table, const std::vector<std::string_view>& names, DatabaseError& error);

  // Inserts one row and commits it. names[i] gets values[i]; names that the
  // table lacks are skipped; of repeated names the first counts. The texts
  // need only live for the call. False when the row was not written, with
  // `cause` (if given) saying why.
  bool insert(const std::vector<std::string_view>& names, const std::vector<std::string_view>& values,
              std::string* cause = nullptr);

 private:
  explicit SqliteLog(sqlite3* db) : db_(db) {}
  std::string cause() const;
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
