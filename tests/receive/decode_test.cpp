// The decoders of received text: JIS to Shift_JIS, base64, quoted-printable,
// uuencode, encoded-word headers, dates and header tokens; charsets to
// UTF-8, headers and parameters in UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/charset.h"
#include "codec/cp932.h"
#include "mime/header.h"
#include "codec/jis.h"
#include "mime/tokenizer.h"
#include "codec/transfer.h"

using namespace postwick;

namespace {

const std::string kEscB = "\x1b$B";
const std::string kEscJ = "\x1b(J";
const std::string kEscAscii = "\x1b(B";
// あい in JIS and in Shift_JIS; 山田 in Shift_JIS.
const std::string kAiJis = "\x24\x22\x24\x24";
const std::string kAiSjis = "\x82\xa0\x82\xa2";
const std::string kYamada = "\x8e\x52\x93\x63";

// Feeds text in pieces of every size from 1 to 7, so that every state of a
// decoder meets a piece boundary.
template <class Decoder>
std::string inPieces(std::string_view text, std::size_t piece) {
  Decoder d;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += piece) d.feed(text.substr(i, piece), out);
  d.finish(out);
  return out;
}

template <class Decoder>
void expectDecodes(const std::string& in, const std::string& out) {
  for (std::size_t piece = 1; piece <= 7; ++piece)
    EXPECT_EQ(inPieces<Decoder>(in, piece), out) << testing::PrintToString(in) << " in pieces of " << piece;
  EXPECT_EQ(inPieces<Decoder>(in, in.size() + 1), out) << testing::PrintToString(in);
}

}  // namespace

// Every JIS X 0208 code that Shift_JIS can hold comes back as the pair that
// the sending converter turns into that code.
TEST(ReceiveJis, EveryPairRoundTrips) {
  int checked = 0;
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const unsigned code = sjisPairToJis(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
      if (!code) continue;
      char pair[2];
      jisToSjisPair(static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code & 0xFF), pair);
      ASSERT_EQ(static_cast<unsigned char>(pair[0]), lead) << std::hex << code;
      ASSERT_EQ(static_cast<unsigned char>(pair[1]), trail) << std::hex << code;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 94 * 94);
}

TEST(ReceiveJis, ConvertsRunsAndKeepsEverythingElse) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a" + kEscB + kAiJis + kEscJ + "b", "a" + kAiSjis + "b"},
      {kEscB + kAiJis + kEscAscii, kAiSjis},                     // ESC ( B ends a run too
      {kEscAscii + "x", "x"},                                    // and is removed outside one
      {kEscB + kAiJis, kAiSjis},                                 // a run never closed
      {kEscB + "\x24\x22\r\n\x24\x22", "\x82\xa0\r\n\x24\x22"},  // a line end ends the run
      {kEscB + "\x24", "\x24"},                                  // half a pair at the end
      {kEscB + "\x24\x80\x24\x22", "\x24\x80\x82\xa0"},          // a byte that pairs with nothing
      {"\x1b$@\x24\x22", "\x1b$@\x24\x22"},                      // other escapes stay
      {"\x1b(I1", "\x1b(I1"},
      {"\x1b", "\x1b"},
      {"\x1b\x1b$B\x24\x22", "\x1b\x82\xa0"},
      {"\x1b$", "\x1b$"},
      // Other escape sequences are copied whole and change no mode, also
      // inside a run.
      {kEscB + "\x24\x22\x1b(Q\x24\x22" + kEscJ, "\x82\xa0\x1b(Q\x82\xa0"},
      {"\x1b(Qab", "\x1b(Qab"},
      {"\x1b$(D\x24\x22", "\x1b$(D\x24\x22"},
      {kEscB + "\x1bx\x24\x22", "\x1bx\x82\xa0"},
      {"\x1b$$$$$", "\x1b$$$$$"},  // more intermediate bytes than an escape holds
  };
  for (const auto& c : cases) {
    expectDecodes<JisToSjis>(c.in, c.out);
    EXPECT_EQ(jisToSjis(c.in), c.out);
  }

  // As today's mail writes it: the older ESC $ @ and half-width katakana.
  struct Extended : JisToSjis {
    Extended() : JisToSjis(true) {}
  };
  const struct {
    std::string in, out;
  } extended[] = {
      {"\x1b$@\x24\x22\x1b(Bx", "\x82\xa0x"},
      {"\x1b(I\x31\x5f\x60\x1b(Bx", "\xb1\xdf\x60x"},  // ｱﾟ, and a byte beyond the katakana
      {"\x1b(I\x31\n\x31", "\xb1\n\x31"},              // a line end ends it
  };
  for (const auto& c : extended) expectDecodes<Extended>(c.in, c.out);
}

TEST(ReceiveCharset, Utf8IsCheckedAndBrokenBytesReplaced) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
      {"\xf0\x9f\x98\x80!", "\xf0\x9f\x98\x80!"},
      {"a\x80"
       "b",
       "a" + r + "b"},
      {"\xe6\x97x", r + "x"},       // a character cut short: one replacement
      {"\xc0\xaf", r + r},          // overlong
      {"\xed\xa0\x80", r + r + r},  // a surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},
      {"\xe6\x97", r},  // cut by the end
  };
  for (const auto& c : cases) {
    expectDecodes<Utf8Filter>(c.in, c.out);
    EXPECT_EQ(isUtf8(c.in), c.in == c.out) << testing::PrintToString(c.in);
  }
}

// Code page 932 by the table, as the postwick command prints: CR LF made
// LF on the way, every other CR kept, however the text is cut.
TEST(ReceiveCharset, Cp932TableDropsTheCrOfCrLf) {
  struct Printer : Cp932ToUtf8 {
    Printer() : Cp932ToUtf8(true) {}
  };
  const std::string r = "\xef\xbf\xbd";
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\rc\r\r\n", "a\nb\rc\r\n"},
      {"\r", "\r"},
      {"\x82\xa0\r\n\x82\r\n", "\xe3\x81\x82\n" + r + "\n"},  // あ; a lead byte before a line end
      {"12345678\r\n12345678\x82\xa0", "12345678\n12345678\xe3\x81\x82"},
      {"\x81", r},
  };
  for (const auto& c : cases) expectDecodes<Printer>(c.in, c.out);
}

TEST(ReceiveCharset, AnyCharsetToUtf8InPieces) {
  const std::string r = "\xef\xbf\xbd";
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
  const struct {
    std::string charset, kind, in, out;
  } cases[] = {
      {"UTF-8", "utf-8", nihon + "\x80", nihon + r},
      {"iso-8859-1", "iso-8859-1", "caf\xe9", "caf\xc3\xa9"},
      {"windows-1252", "windows-1252", "\x80", "\xe2\x82\xac"},
      {"Shift_JIS", "cp932", "\x95\x5c\x83\x5c\x87\x40", "\xe8\xa1\xa8\xe3\x82\xbd\xe2\x91\xa0"},  // 表ソ①
      {"x-sjis", "cp932", "a\x80\x82\xa0", "a" + r + "\xe3\x81\x82"},
      {"\"euc-jp\"", "euc-jp", "\xc6\xfc\xcb\xdc", nihon},
      {"ks_c_5601-1987", "CP949", "\xc7\xd1", "\xed\x95\x9c"},  // 한
      {"utf-16le", "utf-16le", std::string("A\0\xe5\x65", 4), "A\xe6\x97\xa5"},
      {"ISO-2022-JP", "7bit", "\x1b$B\x46\x7c\x4b\x5c\x1b(B\r\n\x1b(I\x31\x1b(B", nihon + "\r\n\xef\xbd\xb1"},
      {"iso-2022-jp", "7bit", "\x1b$B\x46\x7c\x1b(B\x93\xfa", "\xe6\x97\xa5" + r + r},  // 8-bit: no JIS
      // No charset, or one iconv does not know: line by line.
      {"", "guess", "utf-8 " + nihon + "\r\ncp932 \x93\xfa\x96\x7b\r\n",
       "utf-8 " + nihon + "\r\ncp932 " + nihon + "\r\n"},
      {"x-unknown", "guess", "\x93\xfa", "\xe6\x97\xa5"},
      {"us-ascii", "7bit", "plain\r\nEnvoy\xc3\xa9", "plain\r\nEnvoy" + r + r},
      {"shift_jis", "cp932", "\x93", r},  // a lead byte at the end
      // iconv takes this name for UTF-8 and lets bytes beyond U+10FFFF
      // through: they are checked after it.
      {"U]TF-8", "u]tf-8", "a\xf7\x8d\x8d\x8d", "a" + r + r + r + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextDecoder(c.charset).kind(), c.kind) << c.charset;
    for (std::size_t piece = 1; piece <= c.in.size() + 1; ++piece) {
      TextDecoder d(c.charset);
      std::string out;
      for (std::size_t i = 0; i < c.in.size(); i += piece) d.feed(std::string_view(c.in).substr(i, piece), out);
      d.finish(out);
      EXPECT_EQ(out, c.out) << c.charset << " in pieces of " << piece;
    }
  }
  // A line of no charset is judged from its first byte that is not ASCII,
  // by at most 64 KiB: beyond, the way taken holds.
  const std::string ascii(70000, 'a');
  EXPECT_EQ(toUtf8(ascii + "\x93\xfa\r\n" + nihon, ""), ascii + "\xe6\x97\xa5\r\n" + nihon);
  EXPECT_EQ(toUtf8(nihon + ascii + "\x93\xfa", ""), nihon + ascii + r + r);
}

TEST(ReceiveBase64, DecodesAcrossPiecesAndSkipsGarbage) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"QUJD", "ABC"},
      {"QUI=", "AB"},
      {"QQ==", "A"},
      {"QQ=A", "A"},            // "=" third: one byte whatever follows
      {"QU\r\nJD\r\n", "ABC"},  // line ends are skipped; groups span lines
      {"Q!U*J-D", "ABC"},       // so is anything outside the alphabet
      {"QQ==QUJD", "AABC"},     // a new group after padding
      {"=QUJ", ""},             // "=" first: the group gives nothing
      {"QUJDRA", "ABCD"},       // an unpadded end counts as padded
      {"QUJDR", "ABC"},         // one character alone gives nothing
      {std::string("\0\xff\x80 ", 4), ""},
  };
  for (const auto& c : cases) expectDecodes<Base64Decoder>(c.in, c.out);
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  std::string lines;
  base64AppendLines(lines, all.data(), all.size());
  expectDecodes<Base64Decoder>(lines, all);
  EXPECT_EQ(base64Decode(base64(std::string(600, 'x')), kMaxWordBytes), std::string(511, 'x'));
}

TEST(ReceiveQuotedPrintable, DecodesEscapesAndSoftBreaks) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain\r\n", "plain\r\n"},
      {"a=3Db=3d", "a=b="},
      {"caf=C3=A9", "caf\xc3\xa9"},
      {"soft=\r\nbreak\r\n", "softbreak\r\n"},
      {"soft=\nbreak", "softbreak"},
      {"=\r", ""},
      {"a=ZZ", "a=ZZ"},  // not hexadecimal: copied
      {"a=4", "a=4"},    // cut short at the end
      {"a=4G", "a=4G"},
      {"a==41", "a=A"},
      {"a= \r\n", "a= \r\n"},  // blanks after "=": no soft break
  };
  for (const auto& c : cases) expectDecodes<QuotedPrintableDecoder>(c.in, c.out);
}

TEST(ReceiveUudecode, DecodesLinesAndSkipsFrame) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"begin 644 x.txt\r\n#86)C\r\n`\r\nend\r\n", "abc"},
      {"#86)C\n", "abc"},
      {"%86)C9&4`\r\n", "abcde"},
      {"#86)\r\n", ""},          // ends before its three bytes
      {"\r\n\r\n#86)C", "abc"},  // empty lines; a last line without line end
      {"end  \r\n", ""},
  };
  for (const auto& c : cases) expectDecodes<UudecodeDecoder>(c.in, c.out);
  // A full line: "M" says 45 bytes, from 60 characters.
  std::string fullOut;
  for (int i = 0; i < 15; ++i) fullOut += "\x04\x10\x41";
  expectDecodes<UudecodeDecoder>("M" + std::string(60, '!') + "\r\n", fullOut);
}

TEST(ReceiveHeader, DecodesIso2022JpWordsOnly) {
  const std::string word = "=?ISO-2022-JP?B?" + base64(kEscB + kAiJis + kEscJ) + "?=";
  const std::string lower = "=?iso-2022-jp?b?" + base64(kEscB + kAiJis + kEscJ) + "?=";
  const struct {
    std::string in, out;
  } cases[] = {
      {"Subject: plain", "Subject: plain"},
      {"Subject: " + word, "Subject: " + kAiSjis},
      {"Subject: " + lower, "Subject: " + kAiSjis},
      {"Subject: " + word + " \t" + word, "Subject: " + kAiSjis + kAiSjis},  // blanks after a word go
      {"Subject: " + word + " x", "Subject: " + kAiSjis + "x"},
      {"Subject: x " + word, "Subject: x " + kAiSjis},
      {"Subject: =?UTF-8?B?44GC?=", "Subject: =?UTF-8?B?44GC?="},  // other charsets stay
      {"Subject: =?ISO-2022-JP?Q?=1B=24B?=", "Subject: =?ISO-2022-JP?Q?=1B=24B?="},
      {"Subject: =?ISO-2022-JP?B?GyRCJCI", "Subject: =?ISO-2022-JP?B?GyRCJCI"},  // never closed
      {"Subject: " + kEscB + kAiJis + kEscJ, "Subject: " + kAiSjis},             // raw JIS
      {"Subject: =?ISO-2022-JP?B?"
       "?=",
       "Subject: "},
      // A run cut between two words and not opened again in the second.
      {"Subject: =?ISO-2022-JP?B?" + base64(kEscB + "\x24\x22") + "?= =?ISO-2022-JP?B?" + base64("\x24\x24" + kEscJ) +
           "?=",
       "Subject: " + kAiSjis},
      {"Subject: =?ISO-2022-JP?B?" + base64(kEscB + "\x24\x22") + "?=x\x24\x24", "Subject: \x82\xa0x\x24\x24"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHeader(c.in), c.out) << c.in;

  // What the sending side makes comes back: a long Japanese subject cut
  // into several words joined by folds.
  std::string subject;
  for (int i = 0; i < 20; ++i) subject += kYamada + "x";
  const std::string encoded = encodeSubject(subject);
  ASSERT_NE(encoded.find("\r\n "), std::string::npos);
  std::string unfolded = encoded;
  for (std::size_t p; (p = unfolded.find("\r\n")) != std::string::npos;) unfolded.erase(p, 2);
  EXPECT_EQ(decodeHeader("Subject: " + unfolded), "Subject: " + subject);
}

TEST(ReceiveHeader, DecodesAnyCharsetToUtf8) {
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";  // 日本
  const struct {
    std::string in, out;
  } cases[] = {
      {"Subject: =?UTF-8?B?5pel5pys?=", "Subject: " + nihon},
      {"Subject: =?utf-8?q?caf=C3=A9_au_lait?=", "Subject: caf\xc3\xa9 au lait"},
      {"Subject: =?utf-8*ja?B?5pel5pys?=", "Subject: " + nihon},
      // Blanks between words go, blanks beside text stay; a character cut
      // between two words of one charset is whole.
      {"Subject: =?UTF-8?Q?=E6=97?= \t =?UTF-8?Q?=A5?= x =?ISO-8859-1?Q?=E9?=", "Subject: \xe6\x97\xa5 x \xc3\xa9"},
      {"Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "Subject: " + nihon},
      {"From: =?Shift_JIS?B?k/qWew==?= <a@example.jp>", "From: " + nihon + " <a@example.jp>"},
      {"Subject: raw " + nihon, "Subject: raw " + nihon},
      {"Subject: raw \x93\xfa\x96\x7b", "Subject: raw " + nihon},
      {"Subject: \x1b$BF|K\\\x1b(B", "Subject: " + nihon},
      {"Subject: =?UTF-8?X?abc?= =?UTF-8?B?5pel", "Subject: =?UTF-8?X?abc?= =?UTF-8?B?5pel"},
      {"Subject: =?x-unknown?B?k/o=?=", "Subject: \xe6\x97\xa5"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeHeaderUtf8(c.in), c.out) << c.in;
}

TEST(ReceiveHeader, ParametersOfRfc2231AndEncodedWords) {
  const std::string nihon = "\xe6\x97\xa5\xe6\x9c\xac";
  const struct {
    Parameters params;
    std::optional<std::string> value;
  } cases[] = {
      {{{"name", "plain.txt"}}, "plain.txt"},
      {{{"NAME*", "UTF-8''%E6%97%A5%E6%9C%AC.txt"}}, nihon + ".txt"},
      {{{"name*", "iso-8859-1'fr'caf%E9"}}, "caf\xc3\xa9"},
      // Continuations in the order of their numbers, a character cut
      // between them, plain and extended ones mixed.
      {{{"name*1*", "%A5"}, {"name*0*", "utf-8'ja'%E6%97"}, {"name*2", ".txt"}}, "\xe6\x97\xa5.txt"},
      {{{"name", "old.txt"}, {"name*", "UTF-8''new.txt"}}, "new.txt"},
      {{{"name", "=?UTF-8?B?5pel5pys?=.txt"}}, nihon + ".txt"},
      {{{"name", nihon + "3.txt"}}, nihon + "3.txt"},
      {{{"name",
         "\x95\x5c\x83\x5c"
         "2.txt"}},
       "\xe8\xa1\xa8\xe3\x82\xbd"
       "2.txt"},                                   // 表ソ2.txt in Shift_JIS
      {{{"name*", "%E6%97%A5"}}, "\xe6\x97\xa5"},  // no charset: the raw rule
      {{{"filename", "x"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parameterUtf8(c.params, "name"), c.value) << testing::PrintToString(c.params);
}

TEST(ReceiveHeader, NormalisesDates) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Date: Fri, 13 Dec 2024 09:08:07 +0900", "Date: 2024/12/13 09:08:07"},
      {"Date: 3 jan 2025 23:59:59 -0000 (UTC)", "Date: 2025/01/03 23:59:59"},
      {"Date: Mon, 1 September 2025 10:00 GMT", "Date: 2025/09/01 10:00"},
      {"Date: Mon, 1 Foo 2025 10:00:00", "Date: 2025/13/01 10:00:00"},
      {"Date: Tue, 10 May 05 11:26:39 -0700", "Date: 5/05/10 11:26:39"},
      {"Date: garbage", "Date: garbage"},
      {"Date: Fri, 13 Dec 2024", "Date: Fri, 13 Dec 2024"},
      {"Date:", "Date:"},
  };
  for (const auto& c : cases) EXPECT_EQ(normaliseDate(c.in), c.out) << c.in;
}

TEST(ReceiveTokenizer, ClassifiesTokens) {
  using C = TokenClass;
  auto tokens = [](std::string_view text, Tokenizer::Mode mode) {
    std::vector<std::pair<C, std::string>> out;
    Tokenizer t(text, mode);
    for (;;) {
      HeaderToken k = t.next();
      out.emplace_back(k.cls, k.text);
      if (k.cls == C::End || k.cls == C::Unterminated) return out;
    }
  };
  using V = std::vector<std::pair<C, std::string>>;
  EXPECT_EQ(tokens(" 1.0 (made by \\) (x)) ", Tokenizer::Mode::Rfc822),
            (V{{C::Atom, "1"}, {C::Special822, "."}, {C::Atom, "0"}, {C::Comment, "made by ) (x)"}, {C::End, ""}}));
  EXPECT_EQ(tokens("text/plain; a=\"q \\\"x\\\"\"", Tokenizer::Mode::Rfc2045), (V{{C::Token, "text"},
                                                                                  {C::Special2045, "/"},
                                                                                  {C::Token, "plain"},
                                                                                  {C::Special2045, ";"},
                                                                                  {C::Token, "a"},
                                                                                  {C::Special2045, "="},
                                                                                  {C::Quoted, "q \"x\""},
                                                                                  {C::End, ""}}));
  EXPECT_EQ(tokens("a.b=c", Tokenizer::Mode::Rfc2045),
            (V{{C::Token, "a.b"}, {C::Special2045, "="}, {C::Token, "c"}, {C::End, ""}}));
  EXPECT_EQ(tokens("a/b=c", Tokenizer::Mode::Rfc822), (V{{C::Atom, "a/b=c"}, {C::End, ""}}));
  EXPECT_EQ(tokens("[1.2\\]]x\x01", Tokenizer::Mode::Rfc822),
            (V{{C::DomainLiteral, "1.2]"}, {C::Atom, "x"}, {C::Control, "\x01"}, {C::End, ""}}));
  EXPECT_EQ(tokens("\"open", Tokenizer::Mode::Rfc2045), (V{{C::Unterminated, "open"}}));
  EXPECT_EQ(tokens("(a (b)", Tokenizer::Mode::Rfc2045), (V{{C::Unterminated, "a (b)"}}));
  EXPECT_EQ(tokens("[x", Tokenizer::Mode::Rfc822), (V{{C::Unterminated, "x"}}));
  // A backslash that is the second byte of a Shift_JIS character is kept
  // (表ソ); in UTF-8 text it escapes as ever.
  EXPECT_EQ(tokens("\"\x95\x5c\x83\x5c"
                   "2.txt\" x",
                   Tokenizer::Mode::Rfc2045),
            (V{{C::Quoted,
                "\x95\x5c\x83\x5c"
                "2.txt"},
               {C::Token, "x"},
               {C::End, ""}}));
  EXPECT_EQ(tokens("\"\xe3\x81\x82\\\"\"", Tokenizer::Mode::Rfc2045), (V{{C::Quoted, "\xe3\x81\x82\""}, {C::End, ""}}));
}
