#pragma once
// The logs' format, for the data logger that writes them and for whatever
// reads them back (the trend window, its export): how a file is told to be
// an SQLite database, how names are quoted in SQL, and the CSV lines.
//
// CSV: every field followed by ",", then CR LF, as code page 932 bytes. A
// field that holds a comma, CR or LF, or that starts with a double quote, is
// put in double quotes with its own double quotes doubled ("1,234.50" stays
// one field); every other field is written as it is.
#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vantor {

// --- Files ------------------------------------------------------------------------

// What the first bytes of a file say it holds.
enum class LogHead {
  Text,            // no NUL byte (code page 932 text never holds one); also an empty file
  SqliteDatabase,  // the head of an SQLite database
  Binary,          // any other NUL byte
};
LogHead sniffLog(std::string_view head);

// `path` as a file name for sqlite3_open_v2: one that starts with "/" or
// "./" never reads as a URI ("file:...") or as ":memory:".
std::string sqliteFileName(const std::string& path);

// `name` in double quotes, inner double quotes doubled: a table or column
// name in SQL.
std::string quoteIdentifier(std::string_view name);

// --- CSV --------------------------------------------------------------------------

// Whether `field` is written in double quotes.
bool needsQuotes(std::string_view field);
// Appends `field` to `out`, quoted when it needs it (UTF-8 in, UTF-8 out).
void appendCsvField(std::string& out, std::string_view field);
// A whole line of the logger: every field and a comma, then CR LF, in code
// page 932.
std::string csvLine(const std::vector<std::string_view>& fields);

// Splits the records of CSV text as the logger writes them: fields end at a
// comma; a field that starts with a double quote runs to the closing quote
// (doubled quotes are one, CR and LF inside belong to it); a record ends at
// CR LF or LF outside quotes, and its last comma ends no further field.
// Calls `record` with the fields of every complete record of `bytes` and
// returns how many bytes those took; the rest is an incomplete record
// (unless `last`, which takes the rest as one record too).
// A record hands over at most maxFields() fields: further ones are passed
// over, so a line of nothing but commas costs no memory per comma.
class CsvSplitter {
 public:
  std::size_t split(std::string_view bytes, bool last,
                    const std::function<void(const std::vector<std::string_view>&)>& record);
  void setMaxFields(std::size_t n) { maxFields_ = n ? n : 1; }
  std::size_t maxFields() const { return maxFields_; }

 private:
  std::size_t maxFields_ = std::numeric_limits<std::size_t>::max();
  std::vector<std::string_view> fields_;
  std::vector<std::string> unquoted_;
};

}  // namespace vantor
