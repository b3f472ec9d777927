#pragma once
// The return-to-normal mail of an alarm: sent, when the alarm's settings ask
// for it and notification is on, under the pitch rule of the raise mail.
// Its template is its own file beside the condition's: "<subject>.rmsg" in
// the program's folder (code page 932), with the same value tokens. A
// condition's template always ends in ".msg", so the two never meet.
#include <optional>
#include <string>
#include <string_view>

namespace vantor::alarm {

inline constexpr std::string_view kReturnTemplateEnding = ".rmsg";
// The file dialog filter of return templates.
inline constexpr const char* kReturnTemplateFilter = "*.rmsg(復帰メッセージテンプレートファイル)|*.rmsg";

// "<programFolder>/<subject>.rmsg".
std::string returnTemplatePath(const std::string& programFolder, std::string_view subject);
// The template as UTF-8; nullopt when the subject cannot name a template or
// no regular file of exactly that name can be read.
std::optional<std::string> readReturnTemplate(const std::string& programFolder, std::string_view subject);
// Writes the template as the condition editor writes a condition's: the
// content and CR LF, line ends as CR LF, code page 932. False with `error`.
bool writeReturnTemplate(const std::string& programFolder, std::string_view subject, std::string_view content,
                         std::string& error);
// The subject of the return mail: the condition's subject and "（復帰）".
std::string returnSubject(std::string_view subject);

}  // namespace vantor::alarm
