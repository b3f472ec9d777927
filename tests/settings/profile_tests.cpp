/*
 * Checks how Profile::parse splits INI-style text into sections and keys, and how value and
 * sectionLines look them up. The lookup cases pin down several rules: only ASCII letters fold
 * case, the first of a repeated key or section wins, and quotes are stripped only when both ends
 * match. They also show that surrounding blanks are trimmed, that trailing tabs are kept, and that
 * a key before any section cannot be reached.
 */
#include <gtest/gtest.h>

#include "vantor/settings/profile.h"

using namespace vantor;

TEST(Profile, LookupRules) {
  const std::string longValue(5000, 'x');
  // The line with only a bare LF still ends there, since the full-width key is found. The later
  // [COMMON] is the same section name, and only the first one is searched, so other reads as
  // empty.
  Profile p = Profile::parse(
      "orphan=before any section\r\n"
      "[Common]\r\n"
      "  Key  =  spaced value  \r\n"
      "key=second key loses\r\n"
      "dq=\"quoted\"\r\n"
      "sq='single'\r\n"
      "odd=\"half\r\n"
      "mixed=\"x'\r\n"
      "tabs=a\tb\t\t\r\n"
      "long=" +
      longValue +
      "\r\n"
      "Ｋｅｙ=full width\n"
      "[COMMON]\r\n"
      "other=later section loses\r\n"
      "[ 計測項目 ]\r\n"
      "項目数=2\r\n");
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"common", "KEY", "spaced value"},
      {"Common", "dq", "quoted"},
      {"Common", "sq", "single"},
      {"Common", "odd", "\"half"},
      {"Common", "mixed", "\"x'"},
      {"Common", "tabs", "a\tb\t\t"},
      {"Common", "Ｋｅｙ", "full width"},
      {"Common", "ｋｅｙ", ""},  // only ASCII letters fold
      {"Common", "other", ""},
      {"Common", "orphan", ""},
      {"計測項目", "項目数", "2"},
      {"Missing", "key", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(p.value(c.section, c.key), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(p.value("common", "long"), longValue);
}

TEST(Profile, SectionLinesAreTheNonEmptyLinesInOrder) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "条件" + std::to_string(i) + ",温度,30,以上,件名\r\n";
  // Blank and all-space lines are dropped and the rest are trimmed, so section a yields two lines.
  // The [c] section runs to the end of the text.
  Profile p = Profile::parse("[a]\r\n x=1 \r\n\r\n   \r\nplain line\r\n[b]\r\ny=2\r\n[c]\r\n" + many);
  EXPECT_EQ(p.sectionLines("A"), (std::vector<std::string>{"x=1", "plain line"}));
  EXPECT_TRUE(p.sectionLines("missing").empty());
  // Whole sections, however long: no cut after some bytes.
  auto c = p.sectionLines("c");
  ASSERT_EQ(c.size(), 200u);
  EXPECT_EQ(c.back(), "条件199,温度,30,以上,件名");
}
