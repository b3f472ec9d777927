// Shift_JIS to ISO-2022-JP, base64, encoded-words and envelope addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/base64.h"
#include "mime/header.h"
#include "codec/jis.h"

using namespace postwick;

namespace {

// The ISO-2022-JP escape that opens a run of two-byte JIS X 0208 text. Every converted run in the
// expectations starts with it.
const std::string kOpen = "\x1b$B";
// The escape back to single-byte JIS X 0201 Roman. The converter closes each two-byte run with it,
// also at the very end of the text, so the output always ends in single-byte mode.
const std::string kClose = "\x1b(J";

// Splits a 16-bit JIS code into high byte then low byte, the order they take inside a run. For
// example, 0x2422 gives the bytes 0x24 and 0x22.
std::string jisPair(unsigned code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

// 山田 in Shift_JIS, and 山田 followed by a space as one encoded-word.
const std::string kYamada = "\x8e\x52\x93\x63";
const std::string kYamadaSpaceWord = "=?ISO-2022-JP?B?GyRCOzNFRBsoSiA=?=";
const std::string kA = "\x82\xa0";  // あ
// The encoded-word that encodeSubject gives for kA alone: one run with its escapes and nothing
// after it.
const std::string kAWord = "=?ISO-2022-JP?B?GyRCJCIbKEo=?=";

}  // namespace

// Each case gives the Shift_JIS input, the exact ISO-2022-JP bytes and doubleBytes, the number of
// two-byte codes written. Neighbouring two-byte characters share one run. "x" + kYamada + "y"
// opens and closes once, yet counts 2. Undecodable input still produces output: a bad trail byte,
// or a lead byte at the end, becomes one replacement pair counted as 1. The bytes 0x80 and 0xFD to
// 0xFF each become one space counted as 0.
TEST(MailSjisToJis, ConvertsTextAndCountsDoubleBytes) {
  struct Case {
    std::string in, out;
    std::size_t doubles;
  } cases[] = {
      {"plain ascii", "plain ascii", 0},
      {"", "", 0},
      {kA, kOpen + "\x24\x22" + kClose, 1},
      {"x" + kYamada + "y", "x" + kOpen + "\x3b\x33\x45\x44" + kClose + "y", 2},
      {"\x81\x40", kOpen + "\x21\x21" + kClose, 1},       // ideographic space
      {"\xea\xa4", kOpen + "\x74\x26" + kClose, 1},       // last row of JIS X 0208
      {"\xf0\x40", kOpen + "\x22\x23" + kClose, 1},       // user area: black square
      {"\x82\x20", kOpen + "\x22\x23" + kClose, 1},       // bad trail byte
      {"ab\x82", "ab" + kOpen + "\x22\x23" + kClose, 1},  // lead byte at the end
      {std::string("\x80\xfd\xfe\xff", 4), "    ", 0},    // no meaning: spaces
      {"\xa0", kOpen + "\x21\x21" + kClose, 1},
      {"\xb6\xde\xca\xdf", kOpen + "\x25\x2c\x25\x51" + kClose, 2},  // ｶﾞﾊﾟ -> ガパ
      {"\xb1\xde", kOpen + "\x25\x22\x21\x2b" + kClose, 2},          // ｱﾞ has no single form
      {"\xb6\xdf", kOpen + "\x25\x2b\x21\x2c" + kClose, 2},          // ｶﾟ neither
  };
  for (const auto& c : cases) {
    JisText t = sjisToJis(c.in);
    // PrintToString shows the raw Shift_JIS input with escapes, so a failing case can be read.
    EXPECT_EQ(t.bytes, c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(t.doubleBytes, c.doubles) << testing::PrintToString(c.in);
  }
}

// Expected values made from the Unicode compatibility mapping of each
// half-width kana, not from this library's table.
TEST(MailSjisToJis, HalfWidthKanaTable) {
  // The table covers every byte from 0xA1 to 0xDF, 63 entries. Each must come out as exactly one
  // pair inside one open/close.
  static const struct {
    unsigned char kana;
    unsigned jis;
  } kSingle[] = {
      {0xA1, 0x2123}, {0xA2, 0x2156}, {0xA3, 0x2157}, {0xA4, 0x2122}, {0xA5, 0x2126}, {0xA6, 0x2572}, {0xA7, 0x2521},
      {0xA8, 0x2523}, {0xA9, 0x2525}, {0xAA, 0x2527}, {0xAB, 0x2529}, {0xAC, 0x2563}, {0xAD, 0x2565}, {0xAE, 0x2567},
      {0xAF, 0x2543}, {0xB0, 0x213C}, {0xB1, 0x2522}, {0xB2, 0x2524}, {0xB3, 0x2526}, {0xB4, 0x2528}, {0xB5, 0x252A},
      {0xB6, 0x252B}, {0xB7, 0x252D}, {0xB8, 0x252F}, {0xB9, 0x2531}, {0xBA, 0x2533}, {0xBB, 0x2535}, {0xBC, 0x2537},
      {0xBD, 0x2539}, {0xBE, 0x253B}, {0xBF, 0x253D}, {0xC0, 0x253F}, {0xC1, 0x2541}, {0xC2, 0x2544}, {0xC3, 0x2546},
      {0xC4, 0x2548}, {0xC5, 0x254A}, {0xC6, 0x254B}, {0xC7, 0x254C}, {0xC8, 0x254D}, {0xC9, 0x254E}, {0xCA, 0x254F},
      {0xCB, 0x2552}, {0xCC, 0x2555}, {0xCD, 0x2558}, {0xCE, 0x255B}, {0xCF, 0x255E}, {0xD0, 0x255F}, {0xD1, 0x2560},
      {0xD2, 0x2561}, {0xD3, 0x2562}, {0xD4, 0x2564}, {0xD5, 0x2566}, {0xD6, 0x2568}, {0xD7, 0x2569}, {0xD8, 0x256A},
      {0xD9, 0x256B}, {0xDA, 0x256C}, {0xDB, 0x256D}, {0xDC, 0x256F}, {0xDD, 0x2573}, {0xDE, 0x212B}, {0xDF, 0x212C},
  };
  for (const auto& k : kSingle) {
    const std::string in(1, static_cast<char>(k.kana));
    EXPECT_EQ(sjisToJis(in).bytes, kOpen + jisPair(k.jis) + kClose) << std::hex << unsigned(k.kana);
  }

  static const struct {
    unsigned char kana, mark;
    unsigned jis;
  } kMarked[] = {
      {0xB3, 0xDE, 0x2574}, {0xB6, 0xDE, 0x252C}, {0xB7, 0xDE, 0x252E}, {0xB8, 0xDE, 0x2530}, {0xB9, 0xDE, 0x2532},
      {0xBA, 0xDE, 0x2534}, {0xBB, 0xDE, 0x2536}, {0xBC, 0xDE, 0x2538}, {0xBD, 0xDE, 0x253A}, {0xBE, 0xDE, 0x253C},
      {0xBF, 0xDE, 0x253E}, {0xC0, 0xDE, 0x2540}, {0xC1, 0xDE, 0x2542}, {0xC2, 0xDE, 0x2545}, {0xC3, 0xDE, 0x2547},
      {0xC4, 0xDE, 0x2549}, {0xCA, 0xDE, 0x2550}, {0xCA, 0xDF, 0x2551}, {0xCB, 0xDE, 0x2553}, {0xCB, 0xDF, 0x2554},
      {0xCC, 0xDE, 0x2556}, {0xCC, 0xDF, 0x2557}, {0xCD, 0xDE, 0x2559}, {0xCD, 0xDF, 0x255A}, {0xCE, 0xDE, 0x255C},
      {0xCE, 0xDF, 0x255D},
  };
  // Counts how many swept pairs found a kMarked entry. An entry outside 0xA6 to 0xDD, or one
  // listed twice, would make this differ from 26.
  int combined = 0;
  // 56 kana times 2 marks gives 112 pairs, each checked against its exact expected bytes.
  for (unsigned kana = 0xA6; kana <= 0xDD; ++kana) {
    for (unsigned mark : {0xDEu, 0xDFu}) {
      const std::string in{static_cast<char>(kana), static_cast<char>(mark)};
      // With no combined form, the kana and the mark convert separately, as two pairs in one run.
      // For example, 0xB1 0xDE gives 0x2522 then 0x212B, as in the ｱﾞ case above.
      std::string expected = kOpen + jisPair(halfKanaToJis(kana)) + jisPair(halfKanaToJis(mark)) + kClose;
      for (const auto& m : kMarked)
        if (m.kana == kana && m.mark == mark) {
          // A listed pair instead becomes its single combined code. For example, 0xB6 0xDE gives
          // 0x252C.
          expected = kOpen + jisPair(m.jis) + kClose;
          ++combined;
        }
      EXPECT_EQ(sjisToJis(in).bytes, expected) << std::hex << kana << " " << mark;
    }
  }
  EXPECT_EQ(combined, 26);
}

TEST(MailBase64, EncodesWithPaddingAndLines) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},
  };
  for (const auto& c : cases) EXPECT_EQ(base64(c.in), c.out);

  // 51 input bytes per 68-character line, the last one padded.
  std::string data(103, '\0');
  // Multiplying by 7 and truncating to char spreads the bytes over high and low values. 103 is 51
  // + 51 + 1, so the last line holds one byte and ends in "==" padding.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::string lines;
  // Appends to lines rather than replacing them. Each group of up to 51 input bytes becomes its
  // own line ending in CR LF.
  base64AppendLines(lines, data.data(), data.size());
  const std::string expected =
      base64(data.substr(0, 51)) + "\r\n" + base64(data.substr(51, 51)) + "\r\n" + base64(data.substr(102)) + "\r\n";
  EXPECT_EQ(lines, expected);
  // 51 bytes are 17 groups of three, which gives 68 characters and no padding.
  EXPECT_EQ(base64(data.substr(0, 51)).size(), 68u);
  std::string none;
  // A zero length appends nothing, not even a CR LF.
  base64AppendLines(none, data.data(), 0);
  EXPECT_EQ(none, "");
}

// jisChunks cuts converted text into pieces for encoded-words. The first piece holds at most 36
// bytes and later ones at most 42, escapes included. A run needs open + pair + close = 8 bytes of
// room, so 28 ASCII bytes leave exactly enough room, while 29 push the kana into a second piece.
TEST(MailEncodedWords, ChunkBoundaries) {
  // 17 kana convert to 3 + 34 + 3 = 40 bytes. The first piece takes the open, 15 pairs and the
  // close (36 bytes), and the second reopens for the last 2 pairs (3 + 4 + 3 = 10 bytes).
  const std::string a17 = [] {
    std::string s;
    for (int i = 0; i < 17; ++i) s += kA;
    return s;
  }();
  const struct {
    const char* name;
    std::string sjis;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"36 ascii fill one chunk", std::string(36, 'a'), {36}},
      {"37th byte opens a second", std::string(37, 'a'), {36, 1}},
      {"later chunks hold 42", std::string(36 + 42 + 1, 'a'), {36, 42, 1}},
      {"run starts with exactly 8 left", std::string(28, 'a') + kA, {36}},
      {"run waits for 8 bytes of room", std::string(29, 'a') + kA, {29, 8}},
      {"run split and reopened", a17, {36, 10}},
  };
  for (const auto& c : cases) {
    const std::string jis = sjisToJis(c.sjis).bytes;
    const auto chunks = jisChunks(jis);
    std::vector<std::size_t> sizes;
    std::string joined;
    for (const auto& ch : chunks) {
      sizes.push_back(ch.size());
      joined += ch;
      // Each chunk is complete ISO-2022-JP: a run opened in it is closed in it.
      const auto open = ch.rfind(kOpen);
      if (open != std::string::npos) {
        EXPECT_EQ(ch.compare(ch.size() - 3, 3, kClose), 0) << c.name;
      }
    }
    EXPECT_EQ(sizes, c.sizes) << c.name;
    // Removing the close/reopen pairs added at the cuts gives back the text.
    for (std::size_t p; (p = joined.find(kClose + kOpen)) != std::string::npos;) joined.erase(p, 6);
    EXPECT_EQ(joined, jis) << c.name;
  }
}

TEST(MailEncodedWords, SubjectAddressAndHeaderLine) {
  EXPECT_EQ(encodeSubject("Plain subject (ok) <x>"), "Plain subject (ok) <x>");
  EXPECT_EQ(encodeSubject(kA), kAWord);
  EXPECT_EQ(encodeSubject(""), "");
  // A long subject: every part encoded, words joined by CR LF and one space.
  const std::string longSubject = std::string(40, 'x') + kA;
  const std::string s = encodeSubject(longSubject);
  EXPECT_EQ(s.find("=?ISO-2022-JP?B?"), 0u);
  EXPECT_NE(s.find("?=\r\n =?ISO-2022-JP?B?"), std::string::npos);

  // Plain ASCII addresses pass unchanged. Non-ASCII text before "<" becomes an encoded-word.
  // Non-ASCII text inside parentheses is encoded, and anything after the ")" is dropped.
  const struct {
    std::string in, out;
  } addresses[] = {
      {"yamada@example.com", "yamada@example.com"},
      {"Taro <taro@example.com>", "Taro <taro@example.com>"},
      {kYamada + " <yamada@example.com>", kYamadaSpaceWord + "<yamada@example.com>"},
      {"yamada@example.com (" + kA + ") tail", "yamada@example.com (" + kAWord + ")"},
      {kA, sjisToJis(kA).bytes},  // neither "<" nor "()": as converted
  };
  for (const auto& a : addresses) EXPECT_EQ(encodeAddress(a.in), a.out) << a.in;

  // An extra header item keeps its ">" here. Without parentheses the value is only converted;
  // inside parentheses it becomes an encoded-word.
  EXPECT_EQ(encodeHeaderItem(">X-Note: " + kA), ">X-Note: " + sjisToJis(kA).bytes);
  EXPECT_EQ(encodeHeaderItem(">X-Note:(" + kA + ")"), ">X-Note:(" + kAWord + ")");
  EXPECT_EQ(encodeHeaderItem(">X-Priority: 1"), ">X-Priority: 1");
}

// When angle brackets are present, the last bracketed address is taken. Otherwise the last
// parenthesised comment and the space before it are cut. Empty input gives empty output.
TEST(MailEnvelopeAddress, TakesBracketsOrCutsComment) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a@x", "a@x"},
      {"Name <a@x>", "<a@x>"},
      {"=?ISO-2022-JP?B?GyRC?= <a@x>", "<a@x>"},
      {"<old@x> <a@x>", "<a@x>"},
      {"a@x (Name)", "a@x"},
      {"a@x   (Name) (More)", "a@x   (Name)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(envelopeAddress(c.in), c.out) << c.in;
}
