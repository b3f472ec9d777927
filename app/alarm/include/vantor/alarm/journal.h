#pragma once
// The alarm journal: every transition of every alarm in an SQLite database
// beside the program's files ("Vantor.alarms.db"), one narrow table that the
// sqlite3 command reads:
//
//   CREATE TABLE alarm_journal (
//     id INTEGER PRIMARY KEY,   -- in the order of the transitions
//     time_ms INTEGER,          -- Unix time in milliseconds
//     time TEXT,                -- local "yyyy/MM/dd HH:mm:ss.zzz+hh:mm"
//     condition TEXT, item TEXT, value TEXT,
//     from_state TEXT, to_state TEXT,
//     user TEXT, comment TEXT)  -- acknowledgements only
//
// Written in WAL mode with synchronous=FULL, the transitions of one
// measurement (or one acknowledgement) in one transaction: once append()
// returned true they survive a kill or a power cut. Nothing is written when
// nothing changed.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vantor/alarm/alarm_set.h"

struct sqlite3;

namespace vantor::alarm {

inline constexpr const char* kJournalFileName = "Vantor.alarms.db";

struct JournalRow {
  std::int64_t id = 0;
  std::int64_t timeMs = 0;
  std::string time, condition, item, value, fromState, toState, user, comment;
  friend bool operator==(const JournalRow&, const JournalRow&) = default;
};

struct HistoryQuery {
  std::int64_t fromMs = INT64_MIN;  // inclusive
  std::int64_t toMs = INT64_MAX;    // inclusive
  std::string condition;            // "" for all
  std::size_t limit = 100000;       // the newest rows up to this many
};

class Journal {
 public:
  // Opens or creates the database; nullptr with `error` set when it cannot.
  static std::unique_ptr<Journal> open(const std::string& path, std::string& error);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Stores the transitions in one transaction; true when they are
  // committed (an empty list writes nothing). False with `error` set when
  // they could not be (then none of them is stored).
  bool append(const std::vector<Transition>& transitions, std::string& error);

  // Rows in the range and of the condition, oldest first.
  std::vector<JournalRow> history(const HistoryQuery& query) const;
  // The names of the conditions that have rows, sorted.
  std::vector<std::string> conditions() const;

  const std::string& path() const { return path_; }

 private:
  Journal(sqlite3* db, std::string path);
  sqlite3* db_;
  std::string path_;
  struct Statements;
  std::unique_ptr<Statements> st_;
};

// The rows as a CSV file's bytes: a header line, one line per row, fields
// quoted when they hold a comma, a quote or a line end; code page 932, CR LF.
std::string historyCsv(const std::vector<JournalRow>& rows);

}  // namespace vantor::alarm
