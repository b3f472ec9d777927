#pragma once
// The data logger: one row of item values per due measurement, into a table
// of an SQLite database file or a line of a CSV file.
//
// The format is the text of "保存形式" (Options::logFormat), read at every
// call: "SQLite", "CSV", or anything else, which logs nothing. The path is
// Options::logPath, the table Options::tableName. Columns are the item names
// (field 1 of the item records, in item order), values field 4.
//
// SQLite
//  - prepare: an existing file is first compacted into path + "_tmp", which
//    then replaces the file in one rename (the file is never half-copied),
//    keeping its mode (and owner, where allowed); a link is followed and its
//    target compacted. Rows that a crash left in the write-ahead log are
//    part of the copy. When any step fails, or another program still holds
//    the database open, the "_tmp" file is removed and the file is used as
//    it was. A missing file is created. The table is created only when no
//    table of exactly that name (case-sensitive) exists: one TEXT column per
//    item name, then "備考" when Options::addRemarks is 1. An existing table
//    is used unchanged. Identifiers are always quoted, so any name works.
//  - Two items of one name (or of names that differ only in ASCII case,
//    which SQLite takes as one column) share one column, placed where the
//    first of them stands; a row stores the value of the first of them, the
//    item that a lookup by name finds. An item named "備考" takes the place
//    of the remark column.
//  - A database that cannot be created, opened or read, or a table that
//    cannot be created: a message titled "データベース設定エラー"
//    (databaseErrorMessage()): "指定されたパスは無効のため…" when the path
//    is the cause, else the real cause; prepare returns false and the run's
//    start then ends the run.
//  - append: one INSERT, its own transaction, committed before append
//    returns. The database runs in WAL mode with synchronous=FULL: the commit
//    has reached the write-ahead log on disk (fsync) when append returns, so
//    neither a crash of the program nor one of the system loses the row.
//    Fields that the table lacks are skipped; "備考" is written empty.
//    A row that cannot be written (a full disk) is lost and the run goes
//    on; the result says so and why, for the caller to report.
//  - The database stays open from prepare to close().
//
// CSV (code page 932, CR LF, every name and value followed by ","; a name
// or value that holds a comma, CR or LF, or starts with a double quote, is
// put in double quotes with its double quotes doubled, every other one is
// written unchanged)
//  - prepare: writes the header line when the file does not exist yet. An
//    existing file that is not text (an SQLite database, or any file with
//    NUL bytes in its head) would be damaged by appended lines: the run is
//    stopped (run.stopOperation()) and notCsvFileMessage() shown, titled
//    "データ保存設定エラー".
//  - append: opens, appends one line, flushes it to disk and closes. When
//    the file cannot be opened or written the row is lost (a partly written
//    line is cut off again), a warning is shown (csvNotWrittenMessage():
//    "保存先のファイルが開かれているためデータを保存できませんでした。
//    （計測は継続します）" when another program keeps the file busy, else
//    the system's reason) and the run goes on; the result says so.
#include <memory>
#include <string>
#include <string_view>

namespace vantor {

class App;
class MeasurementRun;

inline constexpr std::string_view kLogFormatSqlite = "SQLite";
inline constexpr std::string_view kLogFormatCsv = "CSV";
inline constexpr std::string_view kRemarkColumn = "備考";

inline constexpr std::string_view kInvalidDatabasePathMessage =
    "指定されたパスは無効のためデータベースファイルを作成する事ができませんでした。\r\n計測は停止されました。";
inline constexpr std::string_view kInvalidDatabasePathTitle = "データベース設定エラー";
inline constexpr std::string_view kCsvNotWritableMessage =
    "保存先のファイルが開かれているためデータを保存できませんでした。（計測は継続します）";

inline constexpr std::string_view kNotCsvFileTitle = "データ保存設定エラー";
// Why a CSV log is not written into `path`: a database, or another file
// that is not text.
std::string notCsvFileMessage(const std::string& path, bool database);

class SqliteLog;
struct DatabaseError;

// The message of a database that cannot be used: the invalid-path text when
// the path names no file that could be made, the column limit by name when
// there are more items than SQLite allows columns, else the path and the
// real cause.
std::string databaseErrorMessage(const std::string& path, const DatabaseError& error);
// A CSV path that is not a regular file (a pipe, a device).
inline constexpr int kNotRegularFile = -1;
// The warning of a CSV row that could not be written, for a system error
// number (or kNotRegularFile): the file-is-open text when another program
// keeps the file busy, else the path and the system's words.
std::string csvNotWrittenMessage(const std::string& path, int err);

// What became of one row.
struct AppendResult {
  bool written = false;  // a row went into the log
  bool lost = false;     // a row was due but could not be written
  std::string cause;     // why it was lost, in the engine's or the system's words
};

class DataLogger {
 public:
  DataLogger();
  ~DataLogger();  // closes
  DataLogger(const DataLogger&) = delete;
  DataLogger& operator=(const DataLogger&) = delete;

  // Start of a run with logging on. False only when the database could not
  // be prepared; the user has then been told.
  bool prepare(App& app);
  // One row for a due tick. A row that cannot be written is lost and said
  // in the result (the CSV warning is shown here); the run goes on.
  AppendResult append(App& app);
  // Rows lost since the last prepare.
  long lostRows() const { return lostRows_; }
  // Off: the CSV warning is shown for the first row lost, and again only
  // after a row was written (a run without windows, where it is printed).
  // On (the default), for every row lost.
  void setWarnEveryRow(bool on) { warnEveryRow_ = on; }
  // The stop operation: closes the table and the database. Safe to call
  // at any time, also twice.
  void close();

  bool databaseOpen() const { return db_ != nullptr; }

 private:
  std::unique_ptr<SqliteLog> db_;
  long lostRows_ = 0;
  bool warnEveryRow_ = true;
  bool warned_ = false;  // the CSV warning was shown since the last row written
};

}  // namespace vantor
