/*
 * Converts Shift_JIS text to ISO-2022-JP in one pass. A lead byte and its trail become one JIS X
 * 0208 code through sjisPairToJis. A half-width katakana byte becomes one through
 * halfKanaWithMark, when the next byte is a mark that combines with it, or else through
 * halfKanaToJis. Every other byte goes out as a single byte. Double-byte codes are written inside
 * ESC $ B runs and single bytes after ESC ( J, with an escape only where the mode changes.
 */
#include "jis.h"

#include <array>

namespace postwick {
namespace {

constexpr unsigned kBlackSquare = 0x2223;

bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool isHalfKana(unsigned char c) { return c >= 0xA0 && c <= 0xDF; }

// JIS X 0201 katakana 0xA0..0xDF to JIS X 0208.
constexpr std::array<unsigned short, 64> kKana = {
    0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521,  // A0-A7
    0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543,  // A8-AF
    0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D,  // B0-B7
    0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D,  // B8-BF
    0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,  // C0-C7
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E,  // C8-CF
    0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,  // D0-D7
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,  // D8-DF
};

}  // namespace

// Each lead byte covers two rows: trails 0x40..0x9E fall in the odd row and 0x9F..0xFC in the even
// one. Example: 0x81 0x40 gives row 0x22 - 1 = 0x21 and cell 0x40 - 0x1F = 0x21, so 0x2121.
unsigned sjisPairToJis(unsigned char lead, unsigned char trail) {
  if (!isLead(lead) || trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
  unsigned row = (lead - (lead >= 0xE0 ? 0xB0u : 0x70u)) * 2;
  unsigned cell;
  if (trail >= 0x9F) {
    cell = trail - 0x7Eu;
  } else {
    row -= 1;
    // Trails above 0x7F sit one higher than their cell, because 0x7F is never a trail.
    cell = trail - (trail >= 0x80 ? 0x20u : 0x1Fu);
  }
  if (row < 0x21 || row > 0x7E) return 0;  // user-defined area and beyond
  return (row << 8) | cell;
}

unsigned halfKanaToJis(unsigned char c) { return isHalfKana(c) ? kKana[c - 0xA0] : 0; }

// A 0 makes sjisToJis take the kana alone and read the mark as a character of its own.
unsigned halfKanaWithMark(unsigned char kana, unsigned char mark) {
  if (mark == 0xDE) {
    if (kana == 0xB3) return 0x2574;  // ｳﾞ -> ヴ
    if ((kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE)) return halfKanaToJis(kana) + 1;  // ｶ..ﾄ, ﾊ..ﾎ
  } else if (mark == 0xDF) {
    if (kana >= 0xCA && kana <= 0xCE) return halfKanaToJis(kana) + 2;  // ﾊ..ﾎ
  }
  return 0;
}

JisText sjisToJis(std::string_view in) {
  JisText out;
  out.bytes.reserve(in.size() + in.size() / 2 + 8);
  bool inRun = false;
  auto putDouble = [&](unsigned code) {
    if (!inRun) {
      out.bytes += kEscJis;
      inRun = true;
    }
    out.bytes += static_cast<char>(code >> 8);
    out.bytes += static_cast<char>(code & 0xFF);
    ++out.doubleBytes;
  };
  auto putSingle = [&](char c) {
    if (inRun) {
      out.bytes += kEscRoman;
      inRun = false;
    }
    out.bytes += c;
  };

  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (isLead(c)) {
      if (i + 1 >= n) {  // lead byte with nothing after it ends the text
        putDouble(kBlackSquare);
        break;
      }
      unsigned code = sjisPairToJis(c, static_cast<unsigned char>(in[i + 1]));
      // A pair with no code is still consumed whole and counts as one double-byte character.
      putDouble(code ? code : kBlackSquare);
      i += 2;
    } else if (isHalfKana(c)) {
      unsigned code = 0;
      if (i + 1 < n) code = halfKanaWithMark(c, static_cast<unsigned char>(in[i + 1]));
      if (code) {
        i += 2;
      } else {
        code = halfKanaToJis(c);
        i += 1;
      }
      putDouble(code);
    } else {
      // The bytes 0x80 and 0xFD..0xFF are neither lead nor kana, so they become a space.
      putSingle(c < 0x80 ? static_cast<char>(c) : ' ');
      i += 1;
    }
  }
  if (inRun) out.bytes += kEscRoman;
  return out;
}

}  // namespace postwick
