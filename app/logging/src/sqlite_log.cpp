#include "sqlite_log.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vantor/base/textfile.h"
#include "vantor/logging/log_format.h"

namespace vantor {

namespace {

constexpr int kBusyTimeoutMs = 2000;

// Column names as SQLite compares them: ASCII letters without case.
bool sameColumn(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Why a database file at `path` could not be opened for writing or
// created, as a system error number; 0 when the path shows no reason.
int pathError(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
  }
  if (errno != ENOENT) return errno;
  std::string folder = folderOf(path);
  if (folder.empty()) folder = ".";
  if (::stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// The last error of `db` in words: SQLite's, then the system's when SQLite
// failed on a file ("disk I/O error: File too large").
std::string errorText(sqlite3* db) {
  std::string text = db ? sqlite3_errmsg(db) : "out of memory";
  if (!db) return text;
  int primary = sqlite3_extended_errcode(db) & 0xff;
  int sys = sqlite3_system_errno(db);
  if ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) && sys != 0)
    text += std::string(": ") + std::strerror(sys);
  return text;
}

struct Statement {
  sqlite3_stmt* s = nullptr;
  Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) s = nullptr;
  }
  ~Statement() { sqlite3_finalize(s); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  explicit operator bool() const { return s != nullptr; }
  bool bind(int i, std::string_view text) {
    return sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
  }
};

bool syncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Gives the file the owner and mode of `like` and flushes it to disk.
bool syncAs(const std::string& path, const struct stat& like) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Handing the file over works only for root; the mode is set either way.
  [[maybe_unused]] int owned = ::fchown(fd, like.st_uid, like.st_gid);
  bool ok = ::fchmod(fd, like.st_mode & 07777) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool nonEmptyFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Writes a compacted copy of the database at `from` into `to`. The
// connection reads what a crash may have left in a write-ahead log or a
// journal, and folds it back into the file as it closes.
bool vacuumInto(const std::string& from, const std::string& to) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(sqliteFileName(from).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  bool ok = rc == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    Statement vacuum(db, "VACUUM INTO ?1");
    ok = vacuum && vacuum.bind(1, sqliteFileName(to)) && sqlite3_step(vacuum.s) == SQLITE_DONE;
  }
  if (sqlite3_close(db) != SQLITE_OK) ok = false;
  return ok;
}

}  // namespace

bool compactDatabase(const std::string& link) {
  if (link.empty()) return false;
  // The compacted copy replaces the file itself, not a link to it.
  std::error_code ec;
  const std::string path = std::filesystem::is_symlink(link, ec) ? std::filesystem::canonical(link, ec).string() : link;
  struct stat st {};
  if (ec || ::stat(path.c_str(), &st) != 0) return false;
  const std::string tmp = path + "_tmp";
  ::unlink(tmp.c_str());  // left over from a compaction that was cut short
  // Replacing the file is only safe when nothing of the database lives
  // beside it any more: another program holding it open keeps its log.
  bool ok = vacuumInto(path, tmp) && !nonEmptyFile(path + "-wal") && !nonEmptyFile(path + "-journal") &&
            syncAs(tmp, st) && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  std::string folder = folderOf(path);
  syncPath(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);
  return true;
}

std::unique_ptr<SqliteLog> SqliteLog::open(const std::string& path, DatabaseError& error) {
  error = DatabaseError{};
  if (path.empty()) {
    error.invalidPath = true;
    return nullptr;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(sqliteFileName(path).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite's own system error is that of its last attempt (a read-only
    // retry), so the path is looked at again for the cause.
    int sys = pathError(path);
    error.invalidPath = sys == ENOENT || sys == ENOTDIR || sys == EISDIR || sys == ENAMETOOLONG;
    error.cause = sys != 0 ? std::string(std::strerror(sys)) : errorText(db);
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteLog> log(new SqliteLog(db));
  // Any failure below is said in the engine's words.
  struct Cause {
    DatabaseError& error;
    sqlite3* db;
    bool ok = false;
    ~Cause() {
      if (!ok) error.cause = errorText(db);
    }
  } cause{error, db};
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Each row is its own transaction. In WAL mode with synchronous=FULL the
  // commit returns after the log has been written and synced, so a row that
  // was appended survives a crash of the program and of the system alike.
  // Where WAL is not available (a file system without shared memory) the
  // rollback journal with synchronous=FULL gives the same guarantee.
  {
    Statement mode(db, "PRAGMA journal_mode=WAL");
    if (!mode || sqlite3_step(mode.s) != SQLITE_ROW) return nullptr;
  }
  if (!exec(db, "PRAGMA synchronous=FULL")) return nullptr;
  // Reading the schema proves that the file is a database.
  if (!exec(db, "SELECT count(*) FROM sqlite_master")) return nullptr;
  cause.ok = true;
  return log;
}

std::string SqliteLog::cause() const { return errorText(db_); }

SqliteLog::~SqliteLog() {
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
}

bool SqliteLog::useTable(const std::string& table, const std::vector<std::string_view>& names, DatabaseError& error) {
  error = DatabaseError{};
  // Any failure below is said in the engine's words.
  struct Cause {
    DatabaseError& error;
    const SqliteLog& log;
    bool ok = false;
    ~Cause() {
      if (!ok && error.columnLimit == 0) error.cause = log.cause();
    }
  } cause{error, *this};
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  insertNames_.clear();
  insertSlots_.clear();
  columns_.clear();
  table_ = table;

  bool exists = false;
  {
    Statement find(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    if (!find || !find.bind(1, table)) return false;
    int rc = sqlite3_step(find.s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return false;
    exists = rc == SQLITE_ROW;
  }
  if (!exists) {
    // A table whose name differs only in ASCII case is the same table to
    // SQLite; "IF NOT EXISTS" then keeps it as it is.
    std::string sql = "CREATE TABLE IF NOT EXISTS " + quoteIdentifier(table) + " (";
    std::vector<std::string_view> made;
    for (auto n : names) {
      bool seen = false;
      for (auto m : made) seen = seen || sameColumn(m, n);
      if (seen) continue;
      if (!made.empty()) sql += ", ";
      sql += quoteIdentifier(n) + " TEXT";
      made.push_back(n);
    }
    sql += ")";
    // SQLite refuses a table of more columns than its limit with a bare
    // "too many columns"; say which limit it is.
    const int limit = sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, -1);
    if (made.size() > static_cast<std::size_t>(limit)) {
      error.columnLimit = limit;
      error.columns = made.size();
      return false;
    }
    Statement create(db_, sql);
    if (!create || sqlite3_step(create.s) != SQLITE_DONE) return false;
  }
  Statement info(db_, "SELECT name FROM pragma_table_info(?1)");
  if (!info || !info.bind(1, table)) return false;
  int rc;
  while ((rc = sqlite3_step(info.s)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(info.s, 0);
    columns_.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                          static_cast<std::size_t>(sqlite3_column_bytes(info.s, 0)));
  }
  if (rc != SQLITE_DONE) return false;
  if (columns_.empty()) {
    error.cause = "no columns in table " + table;
    cause.ok = true;
    return false;
  }
  cause.ok = true;
  return true;
}

bool SqliteLog::prepareInsert(const std::vector<std::string_view>& names) {
  sqlite3_finalize(insert_);
  insert_ = nullptr;
  insertNames_.assign(names.begin(), names.end());
  insertSlots_.assign(names.size(), 0);

  std::string cols, params;
  std::vector<std::string_view> used;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool inTable = false, seen = false;
    for (const auto& c : columns_) inTable = inTable || sameColumn(c, names[i]);
    for (auto u : used) seen = seen || sameColumn(u, names[i]);
    if (!inTable || seen) continue;
    used.push_back(names[i]);
    int slot = static_cast<int>(used.size());
    insertSlots_[i] = slot;
    if (slot > 1) {
      cols += ", ";
      params += ", ";
    }
    cols += quoteIdentifier(names[i]);
    params += "?" + std::to_string(slot);
  }
  std::string sql = "INSERT INTO " + quoteIdentifier(table_);
  sql += used.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + params + ")";
  return sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &insert_, nullptr) == SQLITE_OK;
}

bool SqliteLog::insert(const std::vector<std::string_view>& names, const std::vector<std::string_view>& values,
                       std::string* cause) {
  bool same = insert_ && names.size() == insertNames_.size();
  for (std::size_t i = 0; same && i < names.size(); ++i) same = names[i] == insertNames_[i];
  if (!same && !prepareInsert(names)) {
    if (cause) *cause = this->cause();
    return false;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (insertSlots_[i] == 0) continue;
    // An empty text is bound as '' (a null pointer would bind NULL).
    std::string_view v = i < values.size() && values[i].data() ? values[i] : std::string_view("");
    sqlite3_bind_text(insert_, insertSlots_[i], v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
  bool ok = sqlite3_step(insert_) == SQLITE_DONE;
  if (!ok && cause) *cause = this->cause();
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  return ok;
}

}  // namespace vantor
