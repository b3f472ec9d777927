/*
 * The text side of mail conditions: the comma line of a condition, the comparison keywords, the
 * replacement of quoted item names in a template by their current values, and the template files.
 * A template is the file "<subject>.msg" in the program folder, stored as code page 932 with CRLF
 * line ends; every subject goes through templateNameProblem() before a path is built from it.
 */
#include "vantor/notify/mail.h"

#include <sys/stat.h>

#include <algorithm>

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/item_table.h"

namespace vantor {

// Missing fields stay empty: "a,b" gives name "a", item "b" and nothing else; the subject takes
// everything after the fourth comma.
MailCondition MailCondition::parse(std::string_view line) {
  MailCondition c;
  std::string* fields[] = {&c.name, &c.item, &c.reference, &c.comparison};
  std::size_t at = 0;
  for (std::string* f : fields) {
    std::size_t comma = line.find(',', at);
    if (comma == std::string_view::npos) {
      if (at <= line.size()) *f = std::string(line.substr(at));
      return c;
    }
    *f = std::string(line.substr(at, comma - at));
    at = comma + 1;
  }
  c.subject = std::string(line.substr(at));
  return c;
}

std::string MailCondition::line() const {
  return name + "," + item + "," + reference + "," + comparison + "," + subject;
}

// Any other keyword, the empty one included, gives Never, which check() skips.
Comparison comparisonOf(std::string_view keyword) {
  if (keyword == kAbove) return Comparison::Above;
  if (keyword == kEqual) return Comparison::Equal;
  if (keyword == kBelow) return Comparison::Below;
  return Comparison::Never;
}

// A name between two single quotes is replaced by that item's value. The closing quote is sought
// forward while the span is no longer than the longest item name. Example with item "T1": in
// "'a'T1'", "a" and then "a'T1" are not items, so the opening moves to the second quote, "T1"
// matches, and the result is "'a" followed by its value. Quotes that enclose no item are copied
// unchanged.
std::string substitute(std::string_view text, const ItemTable& items) {
  std::size_t longest = 0;
  for (const ItemRecord& item : items) longest = std::max(longest, item.name().size());
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;  // text[0, done) is in `out`
  std::size_t open = text.find('\'');
  while (open != std::string_view::npos) {
    std::size_t close = text.find('\'', open + 1);
    int item = -1;
    while (close != std::string_view::npos && close - open - 1 <= longest) {
      item = items.find(text.substr(open + 1, close - open - 1));
      if (item >= 0) break;
      close = text.find('\'', close + 1);
    }
    if (item < 0) {
      open = text.find('\'', open + 1);
      continue;
    }
    out.append(text.substr(done, open - done));
    out.append(items[item].value());
    done = close + 1;
    open = text.find('\'', done);
  }
  out.append(text.substr(done));
  return out;
}

// Rejects a NUL, a slash and a leading dot, so the subject stays one file name inside the program
// folder; the empty subject passes.
std::string templateNameProblem(std::string_view subject) {
  if (subject.find('\0') != std::string_view::npos) return "題名にNUL文字は使えません";
  if (subject.find('/') != std::string_view::npos) return "題名に「/」は使えません";
  if (!subject.empty() && subject.front() == '.') return "題名の先頭に「.」は使えません";
  return "";
}

std::string templatePath(const std::string& programFolder, std::string_view subject) {
  return joinPath(programFolder, std::string(subject) + ".msg");
}

std::optional<std::string> readTemplateFile(const std::string& path) {
  // Only a regular file: a FIFO or a device of that name would never end.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto bytes = readBytes(path);
  if (!bytes) return std::nullopt;
  return fromCp932(*bytes);
}

// Every CR, LF or CRLF becomes CRLF and one CRLF is added at the end: "a\nb" is stored as
// "a\r\nb\r\n", then converted to code page 932.
bool writeTemplateFile(const std::string& path, std::string_view content, std::string& error) {
  std::string text;
  text.reserve(content.size() + content.size() / 16 + 2);
  for (std::size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
      text += "\r\n";
    } else {
      text += c;
    }
  }
  text += "\r\n";
  return writeBytesAtomic(path, toCp932(text), &error);
}

std::optional<std::string> readTemplate(const std::string& programFolder, std::string_view subject) {
  if (!templateNameProblem(subject).empty()) return std::nullopt;
  return readTemplateFile(templatePath(programFolder, subject));
}

bool writeTemplate(const std::string& programFolder, std::string_view subject, std::string_view content,
                   std::string& error) {
  if (std::string problem = templateNameProblem(subject); !problem.empty()) {
    error = problem;
    return false;
  }
  return writeTemplateFile(templatePath(programFolder, subject), content, error);
}

}  // namespace vantor
