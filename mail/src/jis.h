// Shift_JIS (code page 932) to ISO-2022-JP conversion.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace postwick {

struct JisText {
  std::string bytes;            // ISO-2022-JP bytes
  std::size_t doubleBytes = 0;  // double-byte characters produced; 0 = no Japanese
};

inline constexpr std::string_view kEscJis = "\x1b$B";    // start of a JIS X 0208 run
inline constexpr std::string_view kEscRoman = "\x1b(J";  // back to JIS-Roman

// JIS X 0208 code of a Shift_JIS pair, or 0 when the pair has none.
unsigned sjisPairToJis(unsigned char lead, unsigned char trail);

// JIS X 0208 code of a half-width katakana byte (0xA0-0xDF).
unsigned halfKanaToJis(unsigned char c);

// Voiced (mark 0xDE) or semi-voiced (mark 0xDF) form of a half-width kana, or 0.
unsigned halfKanaWithMark(unsigned char kana, unsigned char mark);

JisText sjisToJis(std::string_view sjis);

}  // namespace postwick
