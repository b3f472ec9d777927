/*
 * Builds the path of a condition's return template and reads or writes it with the shared template
 * file helpers, after checking the subject with the same templateNameProblem rule as condition
 * templates; a rejected subject reads as nullopt or fails the write with the rule's message, and
 * no file is touched.
 */
#include "vantor/alarm/return_mail.h"

#include "vantor/base/textfile.h"
#include "vantor/notify/mail.h"

namespace vantor::alarm {

std::string returnTemplatePath(const std::string& programFolder, std::string_view subject) {
  return joinPath(programFolder, std::string(subject) + std::string(kReturnTemplateEnding));
}

std::optional<std::string> readReturnTemplate(const std::string& programFolder, std::string_view subject) {
  if (!templateNameProblem(subject).empty()) return std::nullopt;
  return readTemplateFile(returnTemplatePath(programFolder, subject));
}

bool writeReturnTemplate(const std::string& programFolder, std::string_view subject, std::string_view content,
                         std::string& error) {
  if (std::string problem = templateNameProblem(subject); !problem.empty()) {
    error = problem;
    return false;
  }
  return writeTemplateFile(returnTemplatePath(programFolder, subject), content, error);
}

std::string returnSubject(std::string_view subject) { return std::string(subject) + "（復帰）"; }

}  // namespace vantor::alarm
