#include "vantor/logging/log_format.h"

#include <algorithm>

#include "vantor/base/cp932.h"

namespace vantor {

LogHead sniffLog(std::string_view head) {
  if (head.starts_with(std::string_view("SQLite format 3\0", 16))) return LogHead::SqliteDatabase;
  if (head.find('\0') != std::string_view::npos) return LogHead::Binary;
  return LogHead::Text;
}

std::string sqliteFileName(const std::string& path) { return path.empty() || path[0] == '/' ? path : "./" + path; }

std::string quoteIdentifier(std::string_view name) {
  std::string q;
  q.reserve(name.size() + 2);
  q += '"';
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

bool needsQuotes(std::string_view field) {
  // One pass over the bytes; find_first_of would search the set per byte.
  for (char c : field)
    if (c == ',' || c == '\r' || c == '\n') return true;
  return field.starts_with('"');
}

void appendCsvField(std::string& out, std::string_view field) {
  if (!needsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csvLine(const std::vector<std::string_view>& fields) {
  std::string line;
  std::size_t size = 2;
  for (auto f : fields) size += f.size() + 1;
  line.reserve(size);
  for (auto f : fields) {
    appendCsvField(line, f);
    line += ',';
  }
  line += "\r\n";
  // ASCII is the same in code page 932, and most rows are numbers only:
  // those need no conversion.
  unsigned char high = 0;
  for (char c : line) high |= static_cast<unsigned char>(c);
  return high < 0x80 ? line : toCp932(line);
}

std::size_t CsvSplitter::split(std::string_view bytes, bool last,
                               const std::function<void(const std::vector<std::string_view>&)>& record) {
  struct Raw {
    std::size_t b, e;
    bool quoted;
    bool doubled;  // quoted, with doubled quotes inside
  };
  std::vector<Raw> raw;
  auto keep = [&raw, this](const Raw& f) {
    if (raw.size() < maxFields_) raw.push_back(f);
  };
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  while (pos < n) {
    raw.clear();
    std::size_t p = pos;
    bool complete = false, incomplete = false, endedWithComma = false;
    while (true) {
      Raw f{p, p, false, false};
      if (p < n && bytes[p] == '"') {
        std::size_t q = p + 1;
        bool closed = false;
        while (q < n) {
          if (bytes[q] == '"') {
            if (q + 1 < n && bytes[q + 1] == '"') {
              f.doubled = true;
              q += 2;
              continue;
            }
            if (q + 1 >= n && !last) break;  // a doubled quote may follow
            closed = true;
            break;
          }
          ++q;
        }
        if (!closed && !last) {
          incomplete = true;
          break;
        }
        f.b = p + 1;
        f.e = q;
        f.quoted = true;
        p = closed ? q + 1 : n;
        // Text between the closing quote and the next comma is not part of
        // a field the logger writes; it is passed over.
        while (p < n && bytes[p] != ',' && bytes[p] != '\r' && bytes[p] != '\n') ++p;
      } else {
        while (p < n && bytes[p] != ',' && bytes[p] != '\r' && bytes[p] != '\n') ++p;
        f.e = p;
      }
      if (p >= n) {
        if (!last) {
          incomplete = true;
          break;
        }
        if (!(endedWithComma && f.e == f.b && !f.quoted)) keep(f);
        complete = true;
        pos = n;
        break;
      }
      if (bytes[p] == ',') {
        keep(f);
        ++p;
        endedWithComma = true;
        continue;
      }
      // A line end: CR LF, LF, or a CR alone.
      if (bytes[p] == '\r') {
        if (p + 1 >= n && !last) {
          incomplete = true;
          break;
        }
        if (p + 1 < n && bytes[p + 1] == '\n') ++p;
      }
      // The empty text after a record's last comma is no field.
      if (!(endedWithComma && f.e == f.b && !f.quoted)) keep(f);
      pos = p + 1;
      complete = true;
      break;
    }
    if (incomplete) break;
    if (!complete) break;
    // Quoted fields with doubled quotes are unescaped into own storage.
    std::size_t doubled = 0;
    for (const auto& f : raw) doubled += f.doubled;
    unquoted_.resize(std::max(unquoted_.size(), doubled));
    fields_.clear();
    std::size_t k = 0;
    for (const auto& f : raw) {
      std::string_view v = bytes.substr(f.b, f.e - f.b);
      if (f.doubled) {
        std::string& s = unquoted_[k++];
        s.clear();
        for (std::size_t i = 0; i < v.size(); ++i) {
          s += v[i];
          if (v[i] == '"' && i + 1 < v.size() && v[i + 1] == '"') ++i;
        }
        v = s;
      }
      fields_.push_back(v);
    }
    if (fields_.empty()) fields_.emplace_back();
    record(fields_);
  }
  return pos;
}

}  // namespace vantor
