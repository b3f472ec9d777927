/*
 * Keeps measurements on disk in an SQLite file until they are sent. Records sit in the spool table
 * in seq order, and the item name lists they refer to by id sit in the names table. Texts are
 * packed as a varint length followed by their bytes, and unpack turns a packed buffer back into
 * views over it. Writes are synced at FULL except in removeUpTo; the sender reads with peek and
 * then calls removeUpTo with the highest seq it sent.
 */
#include "vantor/historian/spool.h"

#include <sqlite3.h>

namespace vantor::historian {

namespace {

bool run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

}  // namespace

// The length goes out 7 bits per byte, low bits first, with the top bit set on every byte but the
// last; for example, 300 gives 0xAC 0x02, then the 300 bytes.
void appendPacked(std::string& out, std::string_view text) {
  std::uint64_t n = text.size();
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
  out.append(text);
}

// The views point into packed, which must outlive out. Returns false on a truncated length, a
// length longer than nine bytes, or a length that runs past the end; empty input gives an empty
// list.
bool unpack(std::string_view packed, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < packed.size()) {
    std::uint64_t n = 0;
    int shift = 0;
    for (;;) {
      if (i >= packed.size() || shift > 56) return false;
      const auto b = static_cast<unsigned char>(packed[i++]);
      n |= std::uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
      shift += 7;
    }
    // Compared with what is left rather than computing i + n, so a huge n cannot overflow.
    if (n > packed.size() - i) return false;
    out.push_back(packed.substr(i, n));
    i += n;
  }
  return true;
}

std::unique_ptr<Spool> Spool::open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed in either
    // case.
    error = path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  // Owned from here on, so an early return below finalizes and closes through the destructor.
  std::unique_ptr<Spool> s(new Spool(db));
  // Writer and reader are two handles on one file, so a locked database is retried for up to ten
  // seconds.
  sqlite3_busy_timeout(db, 10'000);
  // WAL lets the reading handle read while the writing handle writes.
  if (!run(db, "PRAGMA journal_mode=WAL") || !run(db, "PRAGMA synchronous=FULL") ||
      !run(db,
           "CREATE TABLE IF NOT EXISTS spool (seq INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL,"
           " us INTEGER NOT NULL, names INTEGER NOT NULL, n INTEGER NOT NULL, payload BLOB NOT NULL)") ||
      !run(db, "CREATE TABLE IF NOT EXISTS names (id INTEGER PRIMARY KEY, list BLOB NOT NULL)") ||
      sqlite3_prepare_v2(db, "INSERT INTO spool (station, us, names, n, payload) VALUES (?, ?, ?, ?, ?)", -1, &s->add_,
                         nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT seq, station, us, names, n, payload FROM spool ORDER BY seq", -1, &s->peek_,
                         nullptr) != SQLITE_OK) {
    error = path + ": " + s->cause();
    return nullptr;
  }
  return s;
}

Spool::~Spool() {
  sqlite3_finalize(add_);
  sqlite3_finalize(peek_);
  sqlite3_close(db_);
}

std::string Spool::cause() const { return sqlite3_errmsg(db_); }

bool Spool::addNames(const std::vector<std::string>& names, std::int64_t& id, std::string& error) {
  std::string packed;
  for (const auto& n : names) appendPacked(packed, n);
  sqlite3_stmt* st = nullptr;
  // Each call inserts a new row, even for a list that is already stored; the id is the new rowid.
  bool ok = run(db_, "PRAGMA synchronous=FULL") &&
            sqlite3_prepare_v2(db_, "INSERT INTO names (list) VALUES (?)", -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_blob64(st, 1, packed.data(), packed.size(), SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  if (ok) id = sqlite3_last_insert_rowid(db_);
  else error = cause();
  sqlite3_finalize(st);
  return ok;
}

bool Spool::names(std::int64_t id, std::string& packed, std::string& error) {
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db_, "SELECT list FROM names WHERE id = ?", -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int64(st, 1, id);
    const int rc = sqlite3_step(st);
    ok = rc == SQLITE_ROW;
    if (ok)
      packed.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    else error = rc == SQLITE_DONE ? "a list of item names is missing" : cause();
  } else {
    error = cause();
  }
  sqlite3_finalize(st);
  return ok;
}

bool Spool::pruneNames(std::string& error) {
  if (run(db_, "DELETE FROM names WHERE id NOT IN (SELECT names FROM spool)")) return true;
  error = cause();
  return false;
}

bool Spool::add(const std::vector<SpoolRecord>& records, std::string& error) {
  if (records.empty()) return true;
  // BEGIN IMMEDIATE takes the write lock up front, so all records go in within one transaction or
  // none do.
  if (!run(db_, "PRAGMA synchronous=FULL") || !run(db_, "BEGIN IMMEDIATE")) {
    error = cause();
    return false;
  }
  for (const auto& r : records) {
    if (r.values == 0) continue;  // nothing to send
    sqlite3_bind_text(add_, 1, r.station.data(), static_cast<int>(r.station.size()), SQLITE_STATIC);
    sqlite3_bind_int64(add_, 2, r.microseconds);
    sqlite3_bind_int64(add_, 3, r.names);
    sqlite3_bind_int64(add_, 4, r.values);
    sqlite3_bind_blob64(add_, 5, r.payload.data(), r.payload.size(), SQLITE_STATIC);
    const int rc = sqlite3_step(add_);
    // Reset and cleared after each row, so the SQLITE_STATIC bindings never outlive the record
    // they point into.
    sqlite3_reset(add_);
    sqlite3_clear_bindings(add_);
    if (rc != SQLITE_DONE) {
      error = cause();
      run(db_, "ROLLBACK");
      return false;
    }
  }
  if (!run(db_, "COMMIT")) {
    error = cause();
    run(db_, "ROLLBACK");
    return false;
  }
  return true;
}

bool Spool::peek(std::int64_t maxValues, std::vector<SpoolRecord>& out, std::string& error) {
  out.clear();
  std::int64_t values = 0;
  int rc;
  while ((rc = sqlite3_step(peek_)) == SQLITE_ROW) {
    SpoolRecord r;
    r.seq = sqlite3_column_int64(peek_, 0);
    r.station.assign(reinterpret_cast<const char*>(sqlite3_column_text(peek_, 1)),
                     static_cast<std::size_t>(sqlite3_column_bytes(peek_, 1)));
    r.microseconds = sqlite3_column_int64(peek_, 2);
    r.names = sqlite3_column_int64(peek_, 3);
    r.values = sqlite3_column_int64(peek_, 4);
    const void* p = sqlite3_column_blob(peek_, 5);
    r.payload.assign(static_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(peek_, 5)));
    values += r.values;
    out.push_back(std::move(r));
    // Stops once the values reach maxValues; the record that crosses the limit is included.
    if (values >= maxValues) break;
  }
  // Leaving the loop early leaves rc as SQLITE_ROW, which counts as success.
  const bool ok = rc == SQLITE_ROW || rc == SQLITE_DONE;
  if (!ok) error = cause();
  // The reset makes the next peek start again from the lowest seq.
  sqlite3_reset(peek_);
  return ok;
}

bool Spool::removeUpTo(std::int64_t seq, std::string& error) {
  // Not synced: see the header.
  sqlite3_stmt* st = nullptr;
  // Deleting sent rows is not synced, so after a crash they can reappear and be sent again; the
  // server's key stores them only once.
  bool ok = run(db_, "PRAGMA synchronous=NORMAL") &&
            sqlite3_prepare_v2(db_, "DELETE FROM spool WHERE seq <= ?", -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_int64(st, 1, seq);
    ok = sqlite3_step(st) == SQLITE_DONE;
  }
  if (!ok) error = cause();
  sqlite3_finalize(st);
  // Restored to FULL for the writes that follow.
  run(db_, "PRAGMA synchronous=FULL");
  return ok;
}

bool Spool::totals(SpoolTotals& out, std::string& error) {
  sqlite3_stmt* st = nullptr;
  // coalesce turns the sums over an empty spool into zeros.
  bool ok =
      sqlite3_prepare_v2(db_, "SELECT count(*), coalesce(sum(n), 0), coalesce(sum(length(payload)), 0) FROM spool", -1,
                         &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW;
  if (ok) {
    out.records = sqlite3_column_int64(st, 0);
    out.values = sqlite3_column_int64(st, 1);
    out.bytes = sqlite3_column_int64(st, 2);
  } else {
    error = cause();
  }
  sqlite3_finalize(st);
  return ok;
}

}  // namespace vantor::historian
