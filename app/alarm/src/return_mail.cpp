#include "vantor/alarm/return_mail.h"

#include <sys/stat.h>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/notify/mail.h"

namespace vantor::alarm {

std::string returnTemplatePath(const std::string& programFolder, std::string_view subject) {
  return joinPath(programFolder, std::string(subject) + std::string(kReturnTemplateEnding));
}

std::optional<std::string> readReturnTemplate(const std::string& programFolder, std::string_view subject) {
  if (!templateNameProblem(subject).empty()) return std::nullopt;
  const std::string path = returnTemplatePath(programFolder, subject);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto bytes = readBytes(path);
  if (!bytes) return std::nullopt;
  return fromCp932(*bytes);
}

bool writeReturnTemplate(const std::string& programFolder, std::string_view subject, std::string_view content,
                         std::string& error) {
  if (std::string problem = templateNameProblem(subject); !problem.empty()) {
    error = problem;
    return false;
  }
  std::string text;
  for (std::size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
      text += "\r\n";
    } else {
      text += c;
    }
  }
  text += "\r\n";
  return writeBytesAtomic(returnTemplatePath(programFolder, subject), toCp932(text), &error);
}

std::string returnSubject(std::string_view subject) { return std::string(subject) + "（復帰）"; }

}  // namespace vantor::alarm
