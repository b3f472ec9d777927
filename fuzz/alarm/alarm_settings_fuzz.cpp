// The alarm section of a settings file from any bytes: reading must not
// crash, every line is either taken or said, and what was taken is written
// back as lines that read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vantor/alarm/settings_section.h"
#include "vantor/base/textfile.h"

using namespace vantor::alarm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = vantor::splitLines(text);
  std::vector<SectionProblem> problems;
  const Config c = parseSection(lines, &problems);
  (void)problemsMessage(problems);

  std::vector<std::string> names;
  for (const auto& [name, s] : c.byCondition) names.push_back(name);
  const std::vector<std::string> written = sectionLines(c, names);
  if (written.empty()) return 0;
  std::vector<SectionProblem> again;
  const Config back = parseSection({written.begin() + 1, written.end()}, &again);
  if (!again.empty()) std::abort();
  // Names with a line end are not written; everything else comes back.
  Config expected = c;
  std::erase_if(expected.byCondition, [](const auto& e) {
    return e.second.isDefault() || e.first.find_first_of("\r\n") != std::string::npos;
  });
  if (!(back == expected)) std::abort();
  return 0;
}
