/*
 * Tests the base helpers: code page 932 conversion both ways and UTF-8 character positions, CRLF
 * text files and atomic writes, reading numbers from text and writing them back, half-even
 * rounding, date texts and serial dates, and field splitting. Each TEST stands alone, and the file
 * tests each work in their own temporary folder from fakes.h.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "fakes.h"
#include "vantor/base/cp932.h"
#include "vantor/base/datetime.h"
#include "vantor/base/fields.h"
#include "vantor/base/textfile.h"
#include "vantor/base/vbconv.h"

using namespace vantor;

TEST(Cp932, RoundTripsCharactersThatShiftJisAloneLoses) {
  // Wave dash, circled digit, NEC row 13 and IBM extension kanji, half-width katakana.
  for (std::string s : {"～", "①", "㈱", "髙", "ｶﾀｶﾅ", "計測項目", "ABC 123", "∥－￢"}) {
    // A '?' in the output would mean the character could not be held, so a clean round trip needs
    // both checks.
    EXPECT_EQ(toCp932(s).find('?'), std::string::npos) << s;
    EXPECT_EQ(fromCp932(toCp932(s)), s) << s;
  }
  // Pins the exact two-byte codes, so a mapping that only round-trips to some other code cannot
  // pass.
  EXPECT_EQ(toCp932("～"), "\x81\x60");
  EXPECT_EQ(toCp932("①"), "\x87\x40");
}

TEST(Cp932, BadInputIsReplacedNotFatal) {
  // A lone lead byte at the end, an invalid trail byte, an unmapped byte.
  EXPECT_EQ(fromCp932("A\x82"), "A\xEF\xBF\xBD");
  // The lead byte becomes one U+FFFD and the space after it is kept, not swallowed as its trail
  // byte.
  EXPECT_EQ(fromCp932(std::string("\x82\x20", 2)), "\xEF\xBF\xBD ");
  EXPECT_EQ(fromCp932("\xA0Z"), "\xEF\xBF\xBDZ");
  // Characters code page 932 cannot hold, and broken UTF-8, become "?".
  EXPECT_EQ(toCp932("a😀b"), "a?b");
  // A cut-off three-byte sequence gives one '?' for each of its two bytes.
  EXPECT_EQ(toCp932("a\xE3\x81z"), "a??z");
  EXPECT_EQ(toCp932(""), "");
}

TEST(Cp932, CharacterPositions) {
  // Lengths and positions count characters, not bytes: 3 letters plus 2 kanji is 5, and utf8Mid
  // takes a zero-based start and a count in characters, clipping past the end.
  EXPECT_EQ(utf8Length("ABC計測"), 5u);
  EXPECT_EQ(utf8Mid("ABC計測XYZ", 3, 2), "計測");
  EXPECT_EQ(utf8Mid("ABC", 2, 10), "C");
  EXPECT_EQ(utf8Mid("ABC", 5, 1), "");
}

TEST(TextFile, CrLfWriteAndReadAlsoBareLf) {
  test::TempDir dir;
  std::string p = dir.file("a.txt");
  ASSERT_TRUE(appendLine(p, "計測中"));
  ASSERT_TRUE(appendLine(p, "two"));
  // appendLine stores the text as code page 932 and ends each line with CRLF, and readLines
  // decodes it back.
  EXPECT_EQ(test::slurp(p), toCp932("計測中") + "\r\ntwo\r\n");
  EXPECT_EQ(*readLines(p), (std::vector<std::string>{"計測中", "two"}));

  // Splitting accepts LF or CRLF, keeps empty lines inside the text and drops a single trailing
  // line end.
  EXPECT_EQ(splitLines("a\nb\r\n\r\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(splitLines("a\r\n"), (std::vector<std::string>{"a"}));
  // A missing file reads as no value, which is distinct from an empty file.
  EXPECT_FALSE(readLines(dir.file("missing")).has_value());
}

TEST(TextFile, AtomicWriteKeepsOldFileOnFailure) {
  test::TempDir dir;
  std::string p = dir.file("s.ini");
  ASSERT_TRUE(writeBytesAtomic(p, "old"));
  ASSERT_TRUE(writeBytesAtomic(p, "new"));
  EXPECT_EQ(test::slurp(p), "new");
  std::string err;
  EXPECT_FALSE(writeBytesAtomic(dir.file("no/such/dir.ini"), "x", &err));
  EXPECT_FALSE(err.empty());
  // joinPath adds a slash only when the folder does not already end with one.
  EXPECT_EQ(joinPath("/", "Vantor.log"), "/Vantor.log");
  EXPECT_EQ(joinPath("/opt/v", "Vantor.log"), "/opt/v/Vantor.log");
  EXPECT_EQ(joinPath("/opt/v/", "Vantor.log"), "/opt/v/Vantor.log");
}

TEST(VbConv, NumericPrefix) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"12.5kg", 12.5}, {"  -3e2x", -300}, {"+7", 7},        {"未計測", 0}, {"Err3", 0},
      {"", 0},          {".5", 0.5},       {"1.2.3", 1.2},   {"1e", 1},     {"1E+2", 100},
      {"\t4", 4},       {"-", 0},          {"2.502", 2.502}, {"1D2", 100},  {"0x10", 0},
  };
  // The leading form reads the longest number at the start after blanks: "1.2.3" gives 1.2, "1e"
  // gives 1, "1D2" reads D as the exponent mark for 100, and "0x10" stops at x for 0.
  for (auto& c : cases) EXPECT_DOUBLE_EQ(readNumber(c.text, NumberForm::Leading).value_or(0), c.value) << c.text;
}

// Decimal texts are read exactly as strtod reads them, also where the quick
// path applies: what the sheet and the scripts read back from value texts.
TEST(VbConv, DecimalTextsReadAsStrtodReadsThem) {
  // The random texts hold up to 17 digits with a decimal point inside them, sometimes an exponent
  // and a minus sign.
  std::mt19937_64 rng(99);
  std::vector<std::string> texts = {"0.1",
                                    "-0.0",
                                    "0.30000000000000004",
                                    "9007199254740993",
                                    "9007199254740992",
                                    "1E+22",
                                    "1e23",
                                    "4.9E-324",
                                    "1.7976931348623157E+308",
                                    "1.",
                                    "-.5",
                                    "00012.500",
                                    "123456789012345678.5",
                                    "5E-22",
                                    "+2.5D+3",
                                    "12345.678901234567",
                                    "2.2250738585072014E-308"};
  for (int k = 0; k < 20000; ++k) {
    std::string t = std::to_string(rng() % 100000000000000000ull);
    t.insert(rng() % t.size(), ".");
    if (rng() % 3 == 0) t += "E" + std::string(rng() % 2 ? "-" : "+") + std::to_string(rng() % 30);
    if (rng() % 4 == 0) t.insert(0, "-");
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    std::string c = t;
    for (char& ch : c)
      if (ch == 'D') ch = 'E';
    const double expected = std::strtod(c.c_str(), nullptr);
    const auto v = readNumber(t, NumberForm::Whole);
    ASSERT_TRUE(v) << t;
    // Compared apart, because -0.0 equals 0.0 and only the sign bit tells them apart.
    ASSERT_EQ(std::signbit(*v), std::signbit(expected)) << t;
    ASSERT_EQ(*v, expected) << t;
    // A trailing letter must stop the leading form without changing the value.
    ASSERT_EQ(readNumber(t + "V", NumberForm::Leading).value_or(0), expected) << t;
  }
}

TEST(VbConv, IsNumeric) {
  for (const char* yes : {"1", " 2.5 ", "-1e3", ".5", "&H10", "&O17", "+3"})
    EXPECT_TRUE(readNumber(yes, NumberForm::Whole).has_value()) << yes;
  for (const char* no : {"", " ", "1a", "Err5", "1.2.3", "&H", "&HZZ", "-", "未計測", "."})
    EXPECT_FALSE(readNumber(no, NumberForm::Whole).has_value()) << no;
  // &HFFFF reads as -1, a 16-bit signed value, not 65535.
  EXPECT_EQ(readNumber("&HFFFF", NumberForm::Whole), -1);
}

// The two readings an item value keeps, from one pass, agree with the
// reader's own forms.
TEST(VbConv, TextNumberAgreesWithTheForms) {
  for (const char* t : {"",         " ",    "12.5", " 12.5 ", "12.5kg", "12.5 kg", "-3e2x", "1e",    "1e ",   "&H10",
                        " &HFFFF ", "&HZZ", "Err3", "未計測", ".5",     "-",       "1 2",   "\t7\t", "1e999", "5D2"}) {
    // One pass gives both readings: leading falls back to 0, while whole stays empty when the text
    // is not wholly a number.
    const TextNumber n = readTextNumber(t);
    EXPECT_EQ(n.leading, readNumber(t, NumberForm::Leading).value_or(0)) << '"' << t << '"';
    EXPECT_EQ(n.whole, readNumber(t, NumberForm::Whole)) << '"' << t << '"';
  }
}

TEST(VbConv, NumberTexts) {
  struct Case {
    double v;
    const char* single;
    const char* dbl;
  } cases[] = {
      {700.0 / 3, "233.3333", "233.333333333333"},
      {4710.5, "4710.5", "4710.5"},
      {100, "100", "100"},
      {12.5, "12.5", "12.5"},
      {-0.0, "0", "0"},
      {0.1, "0.1", "0.1"},
      {1e15, "1E+15", "1E+15"},
      {0.00001, "1E-05", "1E-05"},
      {0.0001, "0.0001", "0.0001"},
      {2.502, "2.502", "2.502"},
      {9000, "9000", "9000"},
      {-14.7, "-14.7", "-14.7"},
  };
  for (auto& c : cases) {
    // Single texts keep 7 significant digits and double texts 15, as 233.3333 and 233.333333333333
    // show; very large and very small values switch to exponent form.
    EXPECT_EQ(singleToText(c.v), c.single) << c.v;
    EXPECT_EQ(doubleToText(c.v), c.dbl) << c.v;
  }
}

TEST(VbConv, RoundHalfEven) {
  struct Case {
    double v;
    int d;
    double want;
  } cases[] = {
      {2.5025, 3, 2.502},
      {2.5035, 3, 2.504},
      {0.5, 0, 0},
      {1.5, 0, 2},
      {2.5, 0, 2},
      {-2.5, 0, -2},
      {14.65, 1, 14.6},
      {14.75, 1, 14.8},
      {512 * 5.0 / 1023, 3, 2.502},
      {30 * 5.0 / 1023 * 100, 1, 14.7},
      {5, 3, 5},
      {1.23456, 2, 1.23},
  };
  // Ties go to the even digit (2.5 to 2, 1.5 to 2, -2.5 to -2); the scaled cases are not ties, so
  // 14.66 rounds to 14.7.
  for (auto& c : cases) EXPECT_DOUBLE_EQ(roundHalfEven(c.v, c.d), c.want) << c.v << " @" << c.d;
}

TEST(DateTimeText, Formats) {
  DateTime t{2024, 3, 5, 7, 8, 9};
  EXPECT_EQ(formatSlash(t), "2024/03/05 07:08:09");
  EXPECT_EQ(formatJapanese(t), "2024年03月05日 07:08:09");
  // The default text leaves the hour unpadded, unlike formatSlash.
  EXPECT_EQ(defaultDateTimeText(t), "2024/03/05 7:08:09");
  EXPECT_EQ(defaultDateTimeText({2024, 12, 31, 23, 59, 0}), "2024/12/31 23:59:00");
}

TEST(DateTimeText, SerialDates) {
  // Serials count days from 1899-12-30, with the time of day as the fraction, so noon on
  // 1900-01-01 is 2.5.
  EXPECT_EQ(toSerial({1899, 12, 30, 0, 0, 0}), 0);
  EXPECT_EQ(toSerial({1900, 1, 1, 12, 0, 0}), 2.5);
  EXPECT_EQ(toSerial({2024, 3, 5, 0, 0, 0}), 45356);
  DateTime t{2024, 3, 5, 7, 8, 9};
  EXPECT_EQ(fromSerial(toSerial(t)), t);
  // The whole part picks the day and the fraction's size gives the time, so -1.25 is day -1 at
  // 6:00.
  EXPECT_EQ(fromSerial(-1.25), (DateTime{1899, 12, 29, 6, 0, 0}));
  EXPECT_FALSE(isValidDate(2023, 2, 29));
  EXPECT_TRUE(isValidDate(2024, 2, 29));
}

TEST(Fields, SplitKeepsEmptyFieldsAndJoins) {
  // "7" and five tabs make six fields, and joining them gives the same text back; an empty text is
  // one empty field.
  auto f = splitFields("7\t\t\t\t\t", '\t');
  EXPECT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0], "7");
  EXPECT_EQ(joinFields(f, '\t'), "7\t\t\t\t\t");
  EXPECT_EQ(splitFields("a,b", ',').size(), 2u);
  EXPECT_EQ(splitFields("", ',').size(), 1u);
  EXPECT_EQ(splitFields(",", ',').size(), 2u);
}
