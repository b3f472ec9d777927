// Shift_JIS (code page 932) and ISO-2022-JP (JIS) conversions.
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

// Shift_JIS pair of a JIS X 0208 code (both bytes 0x21-0x7E).
void jisToSjisPair(unsigned char j1, unsigned char j2, char out[2]);

// JIS to Shift_JIS, fed in pieces of any size. ESC $ B starts double-byte
// mode, ESC ( J and ESC ( B end it; these escapes are removed. In
// double-byte mode each pair of bytes 0x21-0x7E becomes its Shift_JIS pair;
// any other byte is copied as it is. Other escape sequences (ESC, bytes
// 0x20-0x2F, a final byte 0x30-0x7E) are copied unchanged and change no
// mode. A line feed ends double-byte mode, so every line starts in
// single-byte mode: a line without an ESC comes out unchanged.
//
// Extended, as today's mail is written: ESC $ @ (the older JIS X 0208)
// also starts double-byte mode, and ESC ( I starts half-width katakana,
// where bytes 0x21-0x5F become the Shift_JIS bytes 0xA1-0xDF.
class JisToSjis {
 public:
  explicit JisToSjis(bool extended = false) : extended_(extended) {}
  void feed(std::string_view in, std::string& out);
  // Writes out what is still held back (an unfinished escape or pair).
  void finish(std::string& out);
  // Nothing held back and in single-byte mode: a piece without an ESC
  // would come out unchanged.
  bool idle() const { return escLength_ == 0 && !leadHeld_ && mode_ == Mode::Single; }

 private:
  enum class Mode { Single, Double, Kana };
  static constexpr int kMaxEscape = 5;  // ESC, at most three intermediate bytes, the final byte
  void endEscape(std::string& out);
  void step(char ch, std::string& out);

  bool extended_;
  Mode mode_ = Mode::Single;
  char escape_[kMaxEscape] = {};
  int escLength_ = 0;
  char lead_ = 0;  // first byte of a pair, waiting for the second
  bool leadHeld_ = false;
};

// The whole text converted; the text itself when it holds no ESC.
std::string jisToSjis(std::string_view jis);

}  // namespace postwick
