#include "vantor/logging/data_logger.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "csv_log.h"
#include "sqlite_log.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"

namespace vantor {

namespace {

// Names or values of every item, in item order; views into the records.
std::vector<std::string_view> itemFields(const ItemTable& items, const std::string& (ItemRecord::*field)() const) {
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(items.size()));
  for (const ItemRecord& item : items) out.push_back((item.*field)());
  return out;
}

}  // namespace

LogOptions logOptions(const App& app) {
  const Options& o = app.options;
  LogOptions l;
  l.format = o.logFormat;
  // A relative path is taken from the program's folder, not from wherever
  // the program was started.
  l.path = o.logPath.empty() || o.logPath[0] == '/' ? o.logPath : joinPath(app.programFolder(), o.logPath);
  l.table = o.tableName;
  l.remarks = o.addRemarks == 1;
  return l;
}

std::string notCsvFileMessage(const std::string& path, bool database) {
  return std::string("保存先のファイルはCSVファイルではありません（") +
         (database ? "SQLiteのデータベース" : "テキストではないファイル") +
         "）。\r\nデータを書き込むとファイルが壊れるため、計測は停止されました。\r\n" + path;
}

std::string databaseErrorMessage(const std::string& path, const DatabaseError& error) {
  if (error.invalidPath) return std::string(kInvalidDatabasePathMessage);
  if (error.columnLimit > 0)
    return "計測項目が多すぎるため、データベースにテーブルを作成できませんでした。\r\n必要な列数 " +
           std::to_string(error.columns) + " が SQLite の列数の上限 (SQLITE_MAX_COLUMN) " +
           std::to_string(error.columnLimit) + " を超えています。\r\n計測は停止されました。";
  return "データベースファイルを使用できませんでした。\r\n" + path + ": " + error.cause + "\r\n計測は停止されました。";
}

namespace {
std::string csvErrorText(int err) {
  return err == kNotRegularFile ? std::string("not a regular file") : std::string(std::strerror(err));
}
}  // namespace

std::string csvNotWrittenMessage(const std::string& path, int err) {
  // Another program that holds the file keeps it busy.
  if (err == EBUSY || err == ETXTBSY) return std::string(kCsvNotWritableMessage);
  return "保存先のファイルにデータを保存できませんでした。（計測は継続します）\r\n" + path + ": " + csvErrorText(err);
}

DataLogger::DataLogger() = default;
DataLogger::~DataLogger() = default;

void DataLogger::close() { db_.reset(); }

bool DataLogger::prepare(const ItemTable& items, const LogOptions& o, Ui& ui) {
  close();
  const std::string& path = o.path;
  lostRows_ = 0;
  warned_ = false;
  if (o.format == kLogFormatCsv) {
    // When the header cannot be written the appends report it, row by row.
    if (!fileExists(path)) {
      createCsv(path, csvLine(itemFields(items, &ItemRecord::name)));
      return true;
    }
    // Lines appended to a database or any other binary file would damage
    // it: such a file is refused and the run does not start.
    FileContent content = fileContent(path);
    if (content == FileContent::SqliteDatabase || content == FileContent::Binary) {
      ui.message(notCsvFileMessage(path, content == FileContent::SqliteDatabase), std::string(kNotCsvFileTitle),
                 Icon::Error, Buttons::Ok);
      return false;
    }
    return true;
  }
  if (o.format != kLogFormatSqlite) return true;

  // A failed compaction leaves the file as it was; it is then used as it is.
  if (fileExists(path)) compactDatabase(path);
  std::vector<std::string_view> names = itemFields(items, &ItemRecord::name);
  if (o.remarks) names.push_back(kRemarkColumn);
  DatabaseError error;
  std::unique_ptr<SqliteLog> db = SqliteLog::open(path, error);
  if (!db || !db->useTable(std::string(o.table), names, error)) {
    db.reset();
    ui.message(databaseErrorMessage(path, error), std::string(kInvalidDatabasePathTitle), Icon::None, Buttons::Ok);
    return false;
  }
  db_ = std::move(db);
  lostRows_ = 0;
  return true;
}

AppendResult DataLogger::append(const ItemTable& items, const LogOptions& o, Ui& ui) {
  AppendResult r;
  if (o.format == kLogFormatSqlite) {
    if (!db_) return r;
    std::vector<std::string_view> names = itemFields(items, &ItemRecord::name);
    std::vector<std::string_view> values = itemFields(items, &ItemRecord::value);
    if (o.remarks) {
      names.push_back(kRemarkColumn);
      values.push_back("");
    }
    r.written = db_->insert(names, values, &r.cause);
    r.lost = !r.written;
  } else if (o.format == kLogFormatCsv) {
    const std::string& path = o.path;
    int err = appendCsv(path, csvLine(itemFields(items, &ItemRecord::value)));
    r.written = err == 0;
    r.lost = !r.written;
    if (r.lost) {
      r.cause = path + ": " + csvErrorText(err);
      if (warnEveryRow_ || !warned_) ui.message(csvNotWrittenMessage(path, err), "", Icon::Warning, Buttons::Ok);
      warned_ = true;
    }
  }
  if (r.lost) ++lostRows_;
  if (r.written) warned_ = false;
  return r;
}

}  // namespace vantor
