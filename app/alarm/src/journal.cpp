/*
 * Stores alarm transitions in an SQLite table and reads them back. open() creates the table, its
 * time index and one prepared insert kept in Statements; append() reuses that insert for every
 * transition inside a single transaction and rolls back on the first failure. history() and
 * conditions() prepare their queries on each call, and historyCsv() turns read rows into CR LF
 * text in code page 932.
 */
#include "vantor/alarm/journal.h"

#include <sqlite3.h>

#include <climits>

#include "vantor/base/cp932.h"

namespace vantor::alarm {

namespace {

// A locked database is retried for up to five seconds before a call fails as busy.
constexpr int kBusyTimeoutMs = 5000;

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// A NULL column reads as ""; the byte count keeps the whole text, embedded NUL bytes included.
std::string column(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(s, i))) : "";
}

// SQLITE_TRANSIENT makes SQLite copy the text, needed because callers pass temporaries such as
// t.time.text() that end before sqlite3_step.
void bindText(sqlite3_stmt* s, int i, std::string_view text) {
  sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

}  // namespace

struct Journal::Statements {
  sqlite3_stmt* insert = nullptr;
  ~Statements() { sqlite3_finalize(insert); }
};

Journal::Journal(sqlite3* db, std::string path) : db_(db), path_(std::move(path)), st_(new Statements) {}

// The statement is finalized before the connection closes; otherwise sqlite3_close_v2 would leave
// the connection open until it was.
Journal::~Journal() {
  st_.reset();
  sqlite3_close_v2(db_);
}

std::unique_ptr<Journal> Journal::open(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  // A path that does not start with "/" or "./" might be read as a URI.
  const std::string name = path.empty() || path.front() == '/' ? path : "./" + path;
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return nullptr;
  }
  // The Journal owns db from here, so each failure below returns nullptr and the destructor closes
  // the connection after error has been read.
  std::unique_ptr<Journal> j(new Journal(db, path));
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Without WAL (a file system that cannot share memory) the rollback
  // journal with synchronous=FULL keeps the same promise.
  exec(db, "PRAGMA journal_mode=WAL");
  if (!exec(db, "PRAGMA synchronous=FULL") ||
      !exec(db,
            "CREATE TABLE IF NOT EXISTS alarm_journal (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, "
            "time TEXT NOT NULL, condition TEXT NOT NULL, item TEXT NOT NULL, value TEXT NOT NULL, "
            "from_state TEXT NOT NULL, to_state TEXT NOT NULL, user TEXT NOT NULL, comment TEXT NOT NULL)") ||
      !exec(db, "CREATE INDEX IF NOT EXISTS alarm_journal_time ON alarm_journal(time_ms)") ||
      sqlite3_prepare_v2(db,
                         "INSERT INTO alarm_journal (time_ms, time, condition, item, value, from_state, to_state, "
                         "user, comment) VALUES (?,?,?,?,?,?,?,?,?)",
                         -1, &j->st_->insert, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return nullptr;
  }
  return j;
}

bool Journal::append(const std::vector<Transition>& transitions, std::string& error) {
  if (transitions.empty()) return true;
  // BEGIN IMMEDIATE takes the write lock at once, so a busy database fails here, before any row is
  // bound, rather than in the middle of the inserts.
  if (!exec(db_, "BEGIN IMMEDIATE")) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  sqlite3_stmt* s = st_->insert;
  for (const Transition& t : transitions) {
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, t.time.unixMs);
    bindText(s, 2, t.time.text());
    bindText(s, 3, t.condition);
    bindText(s, 4, t.item);
    bindText(s, 5, t.value);
    bindText(s, 6, stateText(t.from));
    bindText(s, 7, stateText(t.to));
    bindText(s, 8, t.user);
    bindText(s, 9, t.comment);
    // On the first failed insert the statement is reset and the whole transaction rolled back, so
    // none of the list is stored.
    if (sqlite3_step(s) != SQLITE_DONE) {
      error = sqlite3_errmsg(db_);
      sqlite3_reset(s);
      exec(db_, "ROLLBACK");
      return false;
    }
  }
  // Resetting before COMMIT leaves no statement of this connection running when the transaction
  // ends.
  sqlite3_reset(s);
  if (!exec(db_, "COMMIT")) {
    error = sqlite3_errmsg(db_);
    exec(db_, "ROLLBACK");
    return false;
  }
  return true;
}

std::vector<JournalRow> Journal::history(const HistoryQuery& q) const {
  std::vector<JournalRow> rows;
  sqlite3_stmt* s = nullptr;
  // The inner query keeps the newest rows up to the limit and the outer puts them back oldest
  // first: with ids 1 to 5 and limit 2 it takes 5 and 4 and returns 4, 5. An empty condition
  // matches every row through ?3 = ''.
  const char* sql =
      "SELECT * FROM (SELECT id, time_ms, time, condition, item, value, from_state, to_state, user, comment "
      "FROM alarm_journal WHERE time_ms BETWEEN ?1 AND ?2 AND (?3 = '' OR condition = ?3) "
      "ORDER BY id DESC LIMIT ?4) ORDER BY id";
  // A query that cannot be prepared yields an empty list, the same as no rows.
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) return rows;
  sqlite3_bind_int64(s, 1, q.fromMs);
  sqlite3_bind_int64(s, 2, q.toMs);
  bindText(s, 3, q.condition);
  // A limit too large for a signed 64-bit value is clamped to INT64_MAX.
  sqlite3_bind_int64(s, 4,
                     q.limit > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<sqlite3_int64>(q.limit));
  while (sqlite3_step(s) == SQLITE_ROW) {
    JournalRow r;
    r.id = sqlite3_column_int64(s, 0);
    r.timeMs = sqlite3_column_int64(s, 1);
    r.time = column(s, 2);
    r.condition = column(s, 3);
    r.item = column(s, 4);
    r.value = column(s, 5);
    r.fromState = column(s, 6);
    r.toState = column(s, 7);
    r.user = column(s, 8);
    r.comment = column(s, 9);
    rows.push_back(std::move(r));
  }
  sqlite3_finalize(s);
  return rows;
}

std::vector<std::string> Journal::conditions() const {
  std::vector<std::string> out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT DISTINCT condition FROM alarm_journal ORDER BY condition", -1, &s, nullptr) !=
      SQLITE_OK)
    return out;
  while (sqlite3_step(s) == SQLITE_ROW) out.push_back(column(s, 0));
  sqlite3_finalize(s);
  return out;
}

namespace {

std::string csvField(const std::string& f) {
  // A field is quoted only when it must be, with inner quotes doubled: a"b becomes "a""b".
  if (f.find_first_of(",\"\r\n") == std::string::npos) return f;
  std::string q = "\"";
  for (char c : f) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

}  // namespace

std::string historyCsv(const std::vector<JournalRow>& rows) {
  std::string text = "日時,条件名,計測項目,値,変化前,変化後,ユーザー,コメント\r\n";
  for (const JournalRow& r : rows) {
    const std::string* fields[] = {&r.time,      &r.condition, &r.item, &r.value,
                                   &r.fromState, &r.toState,   &r.user, &r.comment};
    bool first = true;
    for (const std::string* f : fields) {
      if (!first) text += ',';
      first = false;
      text += csvField(*f);
    }
    text += "\r\n";
  }
  // The text is built in UTF-8 and converted to code page 932 once at the end.
  return toCp932(text);
}

}  // namespace vantor::alarm
