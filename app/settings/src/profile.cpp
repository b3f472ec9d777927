/*
 * Parses text once into sections and answers lookups from the stored results. parse() splits the
 * text at LF and drops a trailing CR and the spaces around each line, skipping empty lines. A line
 * starting with "[" and holding a "]" opens a new section, and lines before the first such head
 * are dropped. Each section keeps its lines, and for every line with "=" it records the key's
 * folded name with that line and the offset after the "="; trimming and unquoting of the value
 * wait until a lookup. readFile() reads at most maxBytes and converts from code page 932 first.
 */
#include "vantor/settings/profile.h"

#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"

namespace vantor {

namespace {

std::string_view trimSpaces(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// Both ends must hold the same quote character, and the length must be at least 2: "'abc'" gives
// abc, a mismatched "\"abc'" stays as it is, and a lone quote stays.
std::string_view stripQuotes(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

// UTF-8 lead and trail bytes are all 0x80 or above, so they never fall in 'A'..'Z' and Japanese
// names compare exactly.
std::string foldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Profile Profile::parse(std::string_view text) {
  Profile p;
  bool inSection = false;  // lines before the first head belong to no section
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view raw = text.substr(pos, end - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    // The CR goes before trimming, so "a=1 \r" trims to "a=1".
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    std::string_view line = trimSpaces(raw);
    if (line.empty()) continue;

    // A "[" line without "]" is not a head; it falls through and is kept as an ordinary line. Text
    // after "]" is ignored.
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      if (close != std::string_view::npos) {
        p.sections_.emplace_back();
        inSection = true;
        // try_emplace keeps the first index, yet a duplicate head still appends a section; its
        // lines land there, and section() cannot reach them.
        p.index_.try_emplace(foldAscii(trimSpaces(line.substr(1, close - 1))), p.sections_.size() - 1);
        continue;
      }
    }
    if (!inSection) continue;
    Section& s = p.sections_.back();
    s.lines_.emplace_back(line);
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // start is an offset into the trimmed line that was stored. For example, "Key = 'v' " is
    // stored as "Key = 'v'", with key "key" and start 4; value() then trims "'v'" and unquotes it
    // to v.
    s.keys_.try_emplace(foldAscii(trimSpaces(line.substr(0, eq))), Section::Key{s.lines_.size() - 1, eq + 1});
  }
  return p;
}

std::optional<Profile> Profile::readFile(const std::string& path, std::size_t maxBytes) {
  auto bytes = readBytes(path, maxBytes);
  if (!bytes) return std::nullopt;
  return parse(fromCp932(*bytes));
}

std::string Profile::Section::value(std::string_view key) const {
  auto it = keys_.find(foldAscii(key));
  if (it == keys_.end()) return {};
  std::string_view line = lines_[it->second.line];
  return std::string(stripQuotes(trimSpaces(line.substr(it->second.start))));
}

const Profile::Section* Profile::section(std::string_view name) const {
  auto it = index_.find(foldAscii(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

std::string Profile::value(std::string_view name, std::string_view key) const {
  const Section* s = section(name);
  return s ? s->value(key) : std::string();
}

std::vector<std::string> Profile::sectionLines(std::string_view name) const {
  const Section* s = section(name);
  return s ? s->lines() : std::vector<std::string>{};
}

}  // namespace vantor
