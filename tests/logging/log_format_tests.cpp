// The logs' format as the logger writes it and the readers read it: every
// field the logger writes comes back whole from the splitter.
#include <gtest/gtest.h>

#include "vantor/base/cp932.h"
#include "vantor/logging/log_format.h"

using namespace vantor;

namespace {

std::vector<std::vector<std::string>> splitAll(std::string_view bytes) {
  std::vector<std::vector<std::string>> records;
  CsvSplitter s;
  s.split(bytes, true, [&records](const std::vector<std::string_view>& f) {
    records.emplace_back();
    for (auto v : f) records.back().push_back(fromCp932(v));
  });
  return records;
}

}  // namespace

TEST(LogFormat, EveryFieldWrittenReadsBackWhole) {
  struct Case {
    std::string field;
    std::string written;  // as it stands in the line (before code page 932)
  } cases[] = {
      {"12.5", "12.5"},
      {"", ""},
      {"1,234.50", "\"1,234.50\""},
      {"\"quoted\"", "\"\"\"quoted\"\"\""},
      {"say \"hi\"", "say \"hi\""},  // a quote inside, not at the start: as it is
      {"x\r\ny", "\"x\r\ny\""},
      {"a\rb", "\"a\rb\""},
      {"電圧", "電圧"},
      {" 7 ", " 7 "},
  };
  std::vector<std::string_view> fields;
  std::string want;
  for (const auto& c : cases) {
    std::string one;
    appendCsvField(one, c.field);
    EXPECT_EQ(one, c.written) << c.field;
    EXPECT_EQ(needsQuotes(c.field), one != c.field) << c.field;
    fields.push_back(c.field);
    want += c.written + ",";
  }
  const std::string line = csvLine(fields);
  EXPECT_EQ(line, toCp932(want + "\r\n"));

  // The header and two rows of a log, as one file.
  const std::vector<std::string_view> empties = {"", "", ""};
  const auto records = splitAll(csvLine(fields) + csvLine(empties) + csvLine(fields));
  std::vector<std::string> all;
  for (const auto& c : cases) all.push_back(c.field);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], all);
  EXPECT_EQ(records[1], (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(records[2], all);
}

TEST(LogFormat, FilesAreToldByTheirHead) {
  using namespace std::string_literals;
  const struct {
    std::string head;
    LogHead kind;
  } cases[] = {
      {"", LogHead::Text},
      {"電圧,温度,\r\n"s, LogHead::Text},
      {"SQLite format 3\0\x10\0\x02\x02"s, LogHead::SqliteDatabase},
      {"SQLite format 3,\r\n"s, LogHead::Text},  // a CSV log whose first item has that name
      {"SQLite format 3"s, LogHead::Text},
      {"PK\x03\x04\0\0"s, LogHead::Binary},
  };
  for (const auto& c : cases) EXPECT_EQ(sniffLog(c.head), c.kind) << c.head;

  EXPECT_EQ(quoteIdentifier("log \"2024\" [一]"), "\"log \"\"2024\"\" [一]\"");
  EXPECT_EQ(sqliteFileName("file:log.db"), "./file:log.db");
  EXPECT_EQ(sqliteFileName(":memory:"), "./:memory:");
  EXPECT_EQ(sqliteFileName("/var/log.db"), "/var/log.db");
}
