#pragma once
// The CSV side of the data logger.
#include <string>
#include <string_view>
#include <vector>

#include "vantor/logging/data_logger.h"
#include "vantor/logging/log_format.h"

namespace vantor {

// What an existing file at `path` holds, judged by its first bytes.
enum class FileContent { Text, SqliteDatabase, Binary, Other };
// Text: a regular file without NUL bytes in its head (or an empty one);
// SqliteDatabase: the head of an SQLite database; Binary: other NUL bytes;
// Other: missing, unreadable or not a regular file (the appends tell).
FileContent fileContent(const std::string& path);

// Creates the file with `bytes` when no file exists at `path`; false when it
// existed or could not be written.
bool createCsv(const std::string& path, std::string_view bytes);

// Opens `path` for appending (created when missing), writes `bytes`, flushes
// them to disk and closes. On failure nothing of `bytes` stays in the file.
// 0 when written, else the system's error number, or kNotRegularFile.
int appendCsv(const std::string& path, std::string_view bytes);

}  // namespace vantor
