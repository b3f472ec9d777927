#pragma once
// The data logger: one row of item values per due measurement, into a table
// of an SQLite database file or a line of a CSV file.
//
// Each call gets the items and the log settings (LogOptions, taken from the
// program's options at every call by logOptions()): the format "SQLite",
// "CSV", or anything else, which logs nothing; the file; the table. Columns
// are the item names in item order, values the items' values.
//
// SQLite: prepare compacts an existing file (into path + "_tmp", renamed
// over it; a failure leaves the file as it was), opens it and creates the
// table when none of exactly that name exists: one TEXT column per item
// name, then "備考" when LogOptions::remarks is on. Items whose names SQLite
// takes as one column share it (the first of them is stored; an item named
// "備考" stands in for the remark column). A database that cannot be used
// is told (databaseErrorMessage()) and prepare returns false. append is one
// INSERT in its own transaction, on disk (WAL, synchronous=FULL) when it
// returns; a row that cannot be written is lost and the result says why.
// The database stays open until close().
//
// CSV (code page 932, CR LF, see csvLine()): prepare writes the header line
// when the file does not exist; an existing file that is not text is
// refused (notCsvFileMessage()) and prepare returns false. append opens,
// appends one line, flushes it to disk and closes; a row that cannot be
// written is lost (a partly written line is cut off again), warned about
// (csvNotWrittenMessage()) and said in the result.
#include <memory>
#include <string>
#include <string_view>

namespace vantor {

class App;
class ItemTable;
class Ui;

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

// What the logger reads of the settings.
struct LogOptions {
  std::string_view format;  // "保存形式": kLogFormatSqlite, kLogFormatCsv, or anything else (no log)
  std::string path;         // the log file
  std::string_view table;   // the table of an SQLite log
  bool remarks = false;     // "最後に備考を追加する": a "備考" column after the items
};
// The program's log settings: Options::logFormat, Options::logPath (a
// relative one taken from the program's folder, where the settings and the
// event log live), Options::tableName, Options::addRemarks. The views point
// into `app`.
LogOptions logOptions(const App& app);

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
  bool prepare(const ItemTable& items, const LogOptions& options, Ui& ui);
  // One row for a due tick. A row that cannot be written is lost and said
  // in the result (the CSV warning is shown here); the run goes on.
  AppendResult append(const ItemTable& items, const LogOptions& options, Ui& ui);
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
