#pragma once
// The rows of a history in an x range as a CSV file, for a spreadsheet:
// code page 932, CR LF, a header line "日時" (or "行" for row numbers)
// followed by the names of the columns, then one line per row with its time
// ("2024/03/05 7:08:09", with milliseconds ".250" when any row of the file
// has them) or row number, and each value as the shortest text that reads
// back as the same number; a gap is an empty field. Names are quoted as
// the logger quotes its fields (vantor/logging/log_format.h), so that the
// trend window reads an export back like a log.
#include <string>
#include <vector>

#include "vantor/trend/history.h"
#include "vantor/trend/log_reader.h"

namespace vantor::trend {

// Writes rows with x0 <= x <= x1 of `columns`; the file replaces `path`
// only when it was written whole. Empty when written, else why not.
// `progress` (may be null) is told the share written and can cancel.
std::string exportCsv(const History& history, const std::vector<int>& columns, double x0, double x1,
                      const std::string& path, LoadProgress* progress = nullptr);

// A copy of rows x0 <= x <= x1 of `columns` (taken on the thread that owns
// a live history, to be written on another).
History copyRange(const History& history, const std::vector<int>& columns, double x0, double x1);

}  // namespace vantor::trend
