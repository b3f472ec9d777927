// Any bytes as a CSV log and as the trend window's choices file: records
// split the same in any chunks, every field read as a value and as a
// date-time, the file loaded by row and by its first column's times, the
// choices parsed and written back. Nothing may crash, whatever the bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantor/base/cp932.h"
#include "vantor/logging/log_format.h"
#include "vantor/trend/choices.h"
#include "vantor/trend/log_reader.h"
#include "vantor/trend/time_text.h"

using namespace vantor::trend;

namespace {

using Records = std::vector<std::vector<std::string>>;

Records split(std::string_view bytes, std::size_t chunk) {
  Records out;
  vantor::CsvSplitter s;
  std::string buffer;
  auto take = [&out](const std::vector<std::string_view>& f) {
    out.emplace_back();
    for (auto v : f) out.back().emplace_back(v);
    for (auto v : f) {
      double t;
      parseDateTime(v, t);
      pointValue(v);
    }
  };
  for (std::size_t pos = 0; pos < bytes.size(); pos += chunk) {
    buffer.append(bytes.substr(pos, chunk));
    buffer.erase(0, s.split(buffer, false, take));
  }
  s.split(buffer, true, take);
  return out;
}

const std::string& scratch() {
  static const std::string path = [] {
    char name[] = "/tmp/trend-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Records whole = split(bytes, bytes.size() + 1);
  if (size > 0 && split(bytes, 1 + data[0] % 7) != whole) std::abort();

  std::FILE* f = std::fopen(scratch().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  LoadRequest r;
  r.path = scratch();
  r.kind = LogKind::Csv;
  r.capacity = 64;
  LoadProgress progress;
  loadLog(r, progress);
  if (!whole.empty() && !whole[0].empty()) {
    r.time.kind = TimeSource::Column;
    r.time.column = vantor::fromCp932(whole[0][0]);
    LoadResult result = loadLog(r, progress);
    // Rows come out in order of time.
    for (std::size_t i = 1; i < result.history.size(); ++i)
      if (result.history.x(i) < result.history.x(i - 1)) std::abort();
  }
  inspectTable(scratch(), LogKind::Csv, "");
  // Small limits: refusals and a budget of a few rows.
  r.time.kind = TimeSource::Row;
  r.limits = LogLimits{4, 48, 20};
  loadLog(r, progress);
  inspectTable(scratch(), LogKind::Csv, "", r.limits);

  Choices c = parseChoices(vantor::fromCp932(bytes));
  if (choicesText(parseChoices(choicesText(c))) != choicesText(c)) std::abort();
  return 0;
}
