#pragma once
// Mail conditions and message templates.
//
// A mail condition is one line of five comma-separated fields, none quoted
// or escaped: name, item name, reference value, comparison keyword
// ("以上", "同じ", "以下"; older files hold "True" or "False") and subject.
// The subject is everything after the fourth comma, further commas
// included; it also names the condition's message template, the file
// "<subject>.msg" in the program's folder (code page 932, CR LF).
#include <optional>
#include <string>
#include <string_view>

namespace vantor {

class ItemTable;

inline constexpr std::string_view kAbove = "以上";
inline constexpr std::string_view kEqual = "同じ";
inline constexpr std::string_view kBelow = "以下";
// The file dialog filter of message templates.
inline constexpr const char* kTemplateFilter = "*.msg(メッセージテンプレートファイル)|*.msg";

// The fields of a condition line. Missing fields are empty.
struct MailCondition {
  std::string name;
  std::string item;
  std::string reference;
  std::string comparison;
  std::string subject;  // the text after the fourth comma

  static MailCondition parse(std::string_view line);
  // name + "," + item + "," + reference + "," + comparison + "," + subject
  std::string line() const;
};

// A condition's comparison keyword, read. Any other keyword (the "True" and
// "False" of older files among them) never holds.
enum class Comparison { Above, Equal, Below, Never };
Comparison comparisonOf(std::string_view keyword);
// Whether a condition holds for `value`: "以上" when the reference is less
// than the value (strictly), "以下" when it is greater, "同じ" when equal.
constexpr bool conditionHolds(Comparison c, double reference, double value) {
  switch (c) {
    case Comparison::Above: return reference < value;
    case Comparison::Below: return reference > value;
    case Comparison::Equal: return reference == value;
    case Comparison::Never: break;
  }
  return false;
}

// Replaces the value token of every item, "'" + item name + "'", by the
// item's value text. Tokens are looked for in the given text only: a value
// that holds a token (even its own) is inserted as it is, so the
// substitution always ends. Scanning from the left, an apostrophe starts
// the shortest token that names an item; a name that is no item stays as
// it is. A name held by several items takes the first one's value.
std::string substitute(std::string_view text, const ItemTable& items);

// Why a subject cannot name a template file, or "" when it can. A template
// lives in the program's folder, so a subject with "/" (which would reach
// another folder), a NUL byte or a leading "." (".", "..", hidden files) is
// refused.
std::string templateNameProblem(std::string_view subject);
// "<programFolder>/<subject>.msg".
std::string templatePath(const std::string& programFolder, std::string_view subject);
// The content of a template as UTF-8; nullopt when the subject cannot name
// a template, or there is no regular file of exactly that name (a name that
// differs only in letter case is another file), or it cannot be read.
std::optional<std::string> readTemplate(const std::string& programFolder, std::string_view subject);
// Creates or replaces the template: the content followed by CR LF, every
// line end written as CR LF, in code page 932. False, with `error` set,
// when the subject cannot name a template or the file cannot be written.
bool writeTemplate(const std::string& programFolder, std::string_view subject, std::string_view content,
                   std::string& error);
// The same two for a template file named by its path (the subject already
// checked): any file ending, e.g. a return mail's.
std::optional<std::string> readTemplateFile(const std::string& path);
bool writeTemplateFile(const std::string& path, std::string_view content, std::string& error);

}  // namespace vantor
