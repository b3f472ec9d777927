/*
 * Converts between Shift_JIS (code page 932) and ISO-2022-JP. sjisToJis walks Shift_JIS text once,
 * mapping each pair by arithmetic on its two bytes and each half-width kana through kKana, and
 * wraps each run of double-byte codes between kEscJis and kEscRoman. JisToSjis goes the other way
 * as a state machine fed in pieces. Its feed handles plain runs, whole pairs and whole three-byte
 * escapes in bulk, and hands every other byte to step. Between pieces, step keeps a partly read
 * escape or a lone lead byte, and finish writes it out. jisToSjisPair undoes sjisPairToJis for
 * rows 0x21-0x7E.
 */
#include "codec/jis.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace postwick {
namespace {

// JIS X 0208 code written for a Shift_JIS pair that has no code, and for a lead byte that ends the
// text.
constexpr unsigned kBlackSquare = 0x2223;

// The Shift_JIS lead ranges; the bytes 0xA0-0xDF between them are half-width katakana, never lead
// bytes.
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

// Each lead byte covers two JIS rows: trails 0x40-0x9E (0x7F excluded) give the odd row, trails
// 0x9F-0xFC the even one. For 0x88 0x9F: row (0x88-0x70)*2 = 0x30, cell 0x9F-0x7E = 0x21, giving
// 0x3021. For 0x81 0x40: row 0x22-1 = 0x21, cell 0x40-0x1F = 0x21, giving 0x2121.
unsigned sjisPairToJis(unsigned char lead, unsigned char trail) {
  if (!isLead(lead) || trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
  unsigned row = (lead - (lead >= 0xE0 ? 0xB0u : 0x70u)) * 2;
  unsigned cell;
  if (trail >= 0x9F) {
    cell = trail - 0x7Eu;
  } else {
    row -= 1;
    // Trails above 0x7F subtract one less, skipping 0x7F, so 0x7E and 0x80 give the adjacent cells
    // 0x5F and 0x60.
    cell = trail - (trail >= 0x80 ? 0x20u : 0x1Fu);
  }
  // Leads from 0xF0 up give rows from 0x80 up.
  if (row < 0x21 || row > 0x7E) return 0;  // user-defined area and beyond
  return (row << 8) | cell;
}

unsigned halfKanaToJis(unsigned char c) { return isHalfKana(c) ? kKana[c - 0xA0] : 0; }

unsigned halfKanaWithMark(unsigned char kana, unsigned char mark) {
  if (mark == 0xDE) {
    if (kana == 0xB3) return 0x2574;  // ｳﾞ -> ヴ
    // The voiced forms are one JIS cell after the plain kana, and the semi-voiced forms two: 0xB6
    // maps to 0x252B, so 0xB6 0xDE gives 0x252C.
    if ((kana >= 0xB6 && kana <= 0xC4) || (kana >= 0xCA && kana <= 0xCE)) return halfKanaToJis(kana) + 1;  // ｶ..ﾄ, ﾊ..ﾎ
  } else if (mark == 0xDF) {
    if (kana >= 0xCA && kana <= 0xCE) return halfKanaToJis(kana) + 2;  // ﾊ..ﾎ
  }
  return 0;
}

// inRun records whether the output is inside a kEscJis run. An escape is therefore written only
// when the kind of character changes, and the text always ends in JIS-Roman.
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
      // Written as one double-byte character instead of being dropped.
      if (i + 1 >= n) {  // lead byte with nothing after it ends the text
        putDouble(kBlackSquare);
        break;
      }
      unsigned code = sjisPairToJis(c, static_cast<unsigned char>(in[i + 1]));
      // A pair without a code still uses both bytes and counts in doubleBytes.
      putDouble(code ? code : kBlackSquare);
      i += 2;
    } else if (isHalfKana(c)) {
      unsigned code = 0;
      // A kana followed by a mark that combines with it becomes one character from both bytes;
      // otherwise the mark is read on its own in the next turn.
      if (i + 1 < n) code = halfKanaWithMark(c, static_cast<unsigned char>(in[i + 1]));
      if (code) {
        i += 2;
      } else {
        code = halfKanaToJis(c);
        i += 1;
      }
      putDouble(code);
    } else {
      // The bytes 0x80 and 0xFD-0xFF start nothing here and become a space.
      putSingle(c < 0x80 ? static_cast<char>(c) : ' ');
      i += 1;
    }
  }
  if (inRun) out.bytes += kEscRoman;
  return out;
}

}  // namespace postwick

namespace postwick {
namespace {
bool isJisByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }
}  // namespace

// For 0x30 0x21: s1 = (0x31>>1)+0x70 = 0x88; j1 is even, so s2 = 0x21+0x7E = 0x9F, giving 0x88
// 0x9F. Rows above 0x5E use the lead range from 0xE0.
void jisToSjisPair(unsigned char j1, unsigned char j2, char out[2]) {
  const unsigned s1 = ((j1 + 1u) >> 1) + (j1 <= 0x5E ? 0x70u : 0xB0u);
  unsigned s2;
  if (j1 & 1) s2 = j2 + (j2 >= 0x60 ? 0x20u : 0x1Fu);
  else s2 = j2 + 0x7Eu;
  out[0] = static_cast<char>(s1);
  out[1] = static_cast<char>(s2);
}

void JisToSjis::endEscape(std::string& out) {
  const std::string_view esc(escape_, static_cast<std::size_t>(escLength_));
  escLength_ = 0;
  if (esc == kEscJis || (extended_ && esc == "\x1b$@")) mode_ = Mode::Double;
  else if (esc == kEscRoman || esc == "\x1b(B") mode_ = Mode::Single;
  else if (extended_ && esc == "\x1b(I") mode_ = Mode::Kana;
  else out.append(esc);  // not one of ours: copied as it stands
}

void JisToSjis::feed(std::string_view in, std::string& out) {
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n;) {
    if (escLength_ == 0 && !leadHeld_) {
      // The usual runs in one go: text up to the next ESC in single-byte
      // mode, whole pairs in double-byte mode.
      if (mode_ == Mode::Single) {
        // In single-byte mode everything up to the next ESC, line feeds included, is copied as it
        // is.
        const void* esc = std::memchr(in.data() + i, '\x1b', n - i);
        const std::size_t k = esc ? static_cast<std::size_t>(static_cast<const char*>(esc) - in.data()) : n;
        out.append(in.data() + i, k - i);
        i = k;
        if (i == n) break;
      } else if (mode_ == Mode::Double) {
        // Stops before a byte outside 0x21-0x7E, or before a last lone byte; step then takes that
        // byte, holding a lone one as a lead.
        std::size_t j = i;
        while (j + 1 < n && isJisByte(static_cast<unsigned char>(in[j])) &&
               isJisByte(static_cast<unsigned char>(in[j + 1])))
          j += 2;
        const std::size_t old = out.size();
        out.resize(old + (j - i));
        for (char* o = out.data() + old; i < j; i += 2, o += 2)
          jisToSjisPair(static_cast<unsigned char>(in[i]), static_cast<unsigned char>(in[i + 1]), o);
        if (i == n) break;
      }
    }
    // A whole escape sequence of ours needs no step by step.
    if (escLength_ == 0 && !leadHeld_ && in[i] == '\x1b' && i + 2 < n) {
      const std::string_view esc = in.substr(i, 3);
      if (esc == kEscJis) {
        mode_ = Mode::Double;
        i += 3;
        continue;
      }
      if (esc == kEscRoman || esc == "\x1b(B") {
        mode_ = Mode::Single;
        i += 3;
        continue;
      }
    }
    step(in[i++], out);
  }
}

void JisToSjis::step(const char ch, std::string& out) {
  const auto c = static_cast<unsigned char>(ch);
  if (escLength_ > 0) {
    // At most ESC and three intermediate bytes are gathered. A fourth intermediate is neither kept
    // nor final, so the gathered bytes are written as text and c goes on through the rest of step.
    if (c >= 0x20 && c <= 0x2F && escLength_ < kMaxEscape - 1) {
      escape_[escLength_++] = ch;
      return;
    }
    if (c >= 0x30 && c <= 0x7E) {
      escape_[escLength_++] = ch;
      endEscape(out);
      return;
    }
    // No escape sequence after all: its bytes are text.
    out.append(escape_, static_cast<std::size_t>(escLength_));
    escLength_ = 0;
  }
  // A lead whose next byte is not 0x21-0x7E is written as it is, and c is then handled on its own.
  if (leadHeld_) {
    leadHeld_ = false;
    if (isJisByte(c)) {
      char pair[2];
      jisToSjisPair(static_cast<unsigned char>(lead_), c, pair);
      out.append(pair, 2);
      return;
    }
    out += lead_;
  }
  if (ch == '\x1b') {
    escape_[0] = ch;
    escLength_ = 1;
    return;
  }
  if (mode_ == Mode::Double && isJisByte(c)) {
    lead_ = ch;
    leadHeld_ = true;
    return;
  }
  // Half-width kana: 0x31 becomes 0xB1.
  if (mode_ == Mode::Kana && c >= 0x21 && c <= 0x5F) {
    out += static_cast<char>(c | 0x80);
    return;
  }
  // Any line feed, in any mode, returns to single-byte mode.
  if (ch == '\n') mode_ = Mode::Single;
  out += ch;
}

// Mode goes back to single-byte, so the object can take a new text.
void JisToSjis::finish(std::string& out) {
  out.append(escape_, static_cast<std::size_t>(escLength_));
  escLength_ = 0;
  if (leadHeld_) out += lead_;
  leadHeld_ = false;
  mode_ = Mode::Single;
}

std::string jisToSjis(std::string_view jis) {
  // Without an ESC no mode can change, so the text is returned as it stands.
  if (jis.find('\x1b') == std::string_view::npos) return std::string(jis);
  std::string out;
  out.reserve(jis.size());
  JisToSjis conv;
  conv.feed(jis, out);
  conv.finish(out);
  return out;
}

}  // namespace postwick
