#include "vantor/logging/data_logger.h"

#include <string>
#include <vector>

#include "csv_log.h"
#include "sqlite_log.h"
#include "vantor/base/textfile.h"
#include "vantor/core/app.h"
#include "vantor/core/run.h"

namespace vantor {

namespace {

// Field `n` of a TAB-joined record ("" when the record has fewer fields).
std::string_view recordField(std::string_view record, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) {
    std::size_t tab = record.find('\t', start);
    if (tab == std::string_view::npos) return {};
    start = tab + 1;
  }
  return record.substr(start, record.find('\t', start) - start);
}

// Names or values of every item, in item order; views into the records.
std::vector<std::string_view> itemFields(const ItemTable& items, int field) {
  std::vector<std::string_view> out;
  out.reserve(static_cast<std::size_t>(items.itemCount()));
  for (int i = 1; i <= items.itemCount(); ++i) out.push_back(recordField(items.record(i), field));
  return out;
}

}  // namespace

namespace {
// A relative log path is taken from the program's folder, where the
// settings and the event log live, not from wherever the program was started.
std::string logFile(const App& app) {
  const std::string& p = app.options.logPath;
  if (p.empty() || p[0] == '/') return p;
  return joinPath(app.programFolder(), p);
}
}  // namespace

std::string notCsvFileMessage(const std::string& path, bool database) {
  return std::string("保存先のファイルはCSVファイルではありません（") +
         (database ? "SQLiteのデータベース" : "テキストではないファイル") +
         "）。\r\nデータを書き込むとファイルが壊れるため、計測は停止されました。\r\n" + path;
}

DataLogger::DataLogger() = default;
DataLogger::~DataLogger() = default;

void DataLogger::close() { db_.reset(); }

bool DataLogger::prepare(App& app, MeasurementRun& run) {
  close();
  const Options& o = app.options;
  const std::string path = logFile(app);
  if (o.logFormat == kLogFormatCsv) {
    // When the header cannot be written the appends report it, row by row.
    if (!fileExists(path)) {
      createCsv(path, csvLine(itemFields(app.items, kFieldName)));
      return true;
    }
    // Lines appended to a database or any other binary file would damage
    // it: such a file is refused and the run does not start.
    FileContent content = fileContent(path);
    if (content == FileContent::SqliteDatabase || content == FileContent::Binary) {
      run.stopOperation();
      app.ui().message(notCsvFileMessage(path, content == FileContent::SqliteDatabase),
                       std::string(kNotCsvFileTitle), Icon::Error, Buttons::Ok);
      return false;
    }
    return true;
  }
  if (o.logFormat != kLogFormatSqlite) return true;

  // A failed compaction leaves the file as it was; it is then used as it is.
  if (fileExists(path)) compactDatabase(path);
  std::vector<std::string_view> names = itemFields(app.items, kFieldName);
  if (o.addRemarks == 1) names.push_back(kRemarkColumn);
  std::unique_ptr<SqliteLog> db = SqliteLog::open(path);
  if (!db || !db->useTable(o.tableName, names)) {
    db.reset();
    run.stopOperation();
    app.ui().message(std::string(kInvalidDatabasePathMessage), std::string(kInvalidDatabasePathTitle), Icon::None,
                     Buttons::Ok);
    return false;
  }
  db_ = std::move(db);
  return true;
}

void DataLogger::append(App& app) {
  const Options& o = app.options;
  if (o.logFormat == kLogFormatSqlite) {
    if (!db_) return;
    std::vector<std::string_view> names = itemFields(app.items, kFieldName);
    std::vector<std::string_view> values = itemFields(app.items, kFieldValue);
    if (o.addRemarks == 1) {
      names.push_back(kRemarkColumn);
      values.push_back("");
    }
    db_->insert(names, values);  // a failed row is lost; the run goes on
  } else if (o.logFormat == kLogFormatCsv) {
    if (!appendCsv(logFile(app), csvLine(itemFields(app.items, kFieldValue))))
      app.ui().message(std::string(kCsvNotWritableMessage), "", Icon::Warning, Buttons::Ok);
  }
}

}  // namespace vantor
