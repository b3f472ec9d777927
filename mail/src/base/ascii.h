// ASCII text helpers shared by the protocol and header readers: case-blind
// comparison and the leading number of a text.
#pragma once

#include <cstddef>
#include <string_view>

namespace postwick {

inline char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  return true;
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Leading decimal number of a text, as atoi reads it (blanks, then an
// optional sign, then digits); -1 for a number far beyond any code or port.
inline long leadingNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (v > 100000000) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

}  // namespace postwick
