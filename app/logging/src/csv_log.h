#pragma once
// The CSV side of the data logger.
#include <string>
#include <string_view>
#include <vector>

#include "vantor/logging/data_logger.h"

namespace vantor {

// Every field followed by ",", then CR LF, as code page 932 bytes. A field
// that holds a comma, CR or LF, or that starts with a double quote, is put
// in double quotes with its own double quotes doubled ("1,234.50" stays one
// column); every other field is written as it is.
bool needsQuotes(std::string_view field);
std::string csvLine(const std::vector<std::string_view>& fields);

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
