#pragma once
// The private-profile view of a settings file: sections of "key=value" lines,
// parsed once and then looked up by name.
//
// Lookup rules the settings reader relies on:
//  * section and key names compare without regard to ASCII case (Japanese
//    names compare exactly);
//  * the first matching section, and the first matching key in it, win;
//  * spaces around key and value are dropped, and a value enclosed in a pair
//    of double or single quotation marks loses them;
//  * a missing section or key yields the empty value;
//  * values and sections are read whole, however long they are.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vantor {

std::string foldAscii(std::string_view s);

class Profile {
 public:
  // One section: its non-empty lines (spaces around each dropped) in file
  // order, and its keys, first occurrence of each.
  class Section {
   public:
    std::string value(std::string_view key) const;
    bool has(std::string_view key) const { return keys_.count(foldAscii(key)) != 0; }
    const std::vector<std::string>& lines() const { return lines_; }

   private:
    friend class Profile;
    struct Key {
      std::size_t line;   // index into lines_
      std::size_t start;  // where the value starts in that line
    };
    std::vector<std::string> lines_;
    std::unordered_map<std::string, Key> keys_;  // folded key -> first occurrence
  };

  // Parses UTF-8 text (lines end at CR LF or LF).
  static Profile parse(std::string_view utf8Text);
  // Reads a code page 932 file and parses it; nullopt when it cannot be
  // read or holds more than `maxBytes`.
  static std::optional<Profile> readFile(const std::string& path, std::size_t maxBytes = 64u << 20);

  // The first section of that name, or nullptr.
  const Section* section(std::string_view name) const;
  // The value of `key` in `section`; empty when either is missing.
  std::string value(std::string_view section, std::string_view key) const;
  // The non-empty lines of `section`; empty when the section is missing.
  std::vector<std::string> sectionLines(std::string_view section) const;

 private:
  std::vector<Section> sections_;
  std::unordered_map<std::string, std::size_t> index_;  // folded name -> first section
};

// ASCII letters to lower case; every other byte (UTF-8 included) unchanged.
std::string foldAscii(std::string_view s);

}  // namespace vantor
