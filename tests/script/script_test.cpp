// The expression evaluator of "式" items: values, operators, functions and
// the environment built from the item table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vantor/base/fields.h"
#include "vantor/core/item_table.h"
#include "vantor/core/ports.h"
#include "vantor/script/expression.h"
#include "vantor/script/vbscript_engine.h"

namespace vantor::script {
namespace {

// A clock frozen at one instant, so the Now, Date and Time rows of the table have fixed expected
// texts no matter when the tests run.
class FixedClock final : public Clock {
 public:
  // Public so a test can move it; the table expects Now as "2024/03/05 7:08:09", which is this
  // instant with no leading zero on the hour.
  DateTime t{2024, 3, 5, 7, 8, 9};
  DateTime now() override { return t; }
  std::int64_t uptimeMs() override { return 0; }
};

// Item table with records "id, name, kind, short name, value, expression".
struct Item {
  // Only the fields that differ between cases; tableOf supplies id and name. The value is a value
  // text, which the environment reads as an expression over names defined above it. The expression
  // is the item's own script, which scriptPasses and the cycles evaluate.
  std::string kind, shortName, value, expression;
};

// Numbers the records from 1 and names each one "item" plus that number, so the third Item becomes
// id "3", name "item3". It joins the fields with tabs in record order, adds two empty fields after
// the expression, and passes each line through ItemRecord::parse.
ItemTable tableOf(const std::vector<Item>& items) {
  ItemTable t;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    // Ids start at 1 while the vector index starts at 0.
    int i = static_cast<int>(k) + 1;
    t.append(ItemRecord::parse(joinFields(
        {std::to_string(i), "item" + std::to_string(i), it.kind, it.shortName, it.value, it.expression, "", ""},
        '\t')));
  }
  return t;
}

// One row of kCases: a source text and the exact text evaluate must return for it.
struct Case {
  const char* expression;
  const char* expected;  // CStr of the result
};

// Names available to every case of the table.
const std::vector<Item> kNames = {
    {"PicNic", "a", "2", ""},       {"PicNic", "b", "3", ""},
    {"PicNic", "x", "2.5", ""},     {"PicNic", "s", "\"12\"", ""},
    {"PicNic", "t", "\"abc\"", ""}, {"PicNic", "e", "", ""},
    {"PicNic", "n", "Null", ""},    {"PicNic", "温度", "21.5", ""},
    {"PicNic", "big", "40000", ""}, {"PicNic", "d", "#2024/03/05 13:04:05#", ""},
};

// Two worked rows: "1 + 2 & 3" gives "33" because "+" binds tighter than "&", so 1 + 2 is 3 and
// then 3 & 3 joins two texts. "&HFFFF" gives -1 while "&H10000" gives 65536, because a literal of
// up to four hex digits is read as a signed 16-bit value.
const Case kCases[] = {
    // precedence and associativity
    {"1+2*3", "7"},
    {"(1+2)*3", "9"},
    {"-2^2", "4"},  // the sign binds tighter than "^"
    {"-3 ^ 2", "9"},
    {"-2 ^ 3", "-8"},
    {"2^-1", "0.5"},
    {"2 ^ -2 * 4", "1"},
    {"-2 ^ 2 ^ 2", "16"},
    {"2^3^2", "64"},
    {"10-4-3", "3"},
    {"2*3 Mod 4", "2"},
    {"7 \\ 2 * 3", "1"},
    {"1 + 2 & 3", "33"},
    {"1 < 2 = True", "True"},
    {"Not 1 = 2", "True"},
    {"True Or False And False", "True"},
    {"True Xor True Or True", "False"},
    {"False Imp False", "True"},
    {"a*b+1", "7"},
    {"温度 * 2", "43"},
    {"A*B", "6"},
    // integer division and Mod round their operands, halves to even
    {"7.5 \\ 2", "4"},
    {"6.5 \\ 2", "3"},
    {"-7 \\ 2", "-3"},
    {"7 Mod -3", "1"},
    {"-7 Mod 3", "-1"},
    {"5.5 Mod 3", "0"},
    {"2.5 Mod 3", "2"},
    {"x \\ 1", "2"},
    // halves to even in CInt, CLng and Round; Int against Fix
    {"CInt(2.5)", "2"},
    {"CInt(3.5)", "4"},
    {"CInt(-2.5)", "-2"},
    {"CLng(-3.5)", "-4"},
    {"Round(2.5)", "2"},
    {"Round(0.125, 2)", "0.12"},
    {"Round(-1.5)", "-2"},
    {"Int(-2.5)", "-3"},
    {"Fix(-2.5)", "-2"},
    {"Int(2.7)", "2"},
    // arithmetic types and promotion
    {"32767 + 1", "32768"},
    {"2147483647 + 1", "2147483648"},
    {"TypeName(32767 + 1)", "Long"},
    {"TypeName(1 + 1)", "Integer"},
    {"TypeName(2147483647 + 1)", "Double"},
    {"TypeName(7 / 7)", "Double"},
    {"1 / 3", "0.333333333333333"},
    {"CSng(1) / 3", "0.3333333"},
    {"0.1 + 0.2", "0.3"},
    {"1E+15 * 10", "1E+16"},
    {"&HFF + &O10", "263"},
    {"&HFFFF", "-1"},
    {"&HFFFFFFFF", "-1"},
    {"&H10000", "65536"},
    {"True + True", "-2"},
    {"e + 1", "1"},
    {"-e", "0"},
    // strings, numbers and "+" / "&"
    {"\"1\" + 2", "3"},
    {"\"1\" + \"2\"", "12"},
    {"s + 1", "13"},
    {"s & 1", "121"},
    {"1 & 2", "12"},
    {"\"a\" & Null", "a"},
    {"IsNull(Null & Null)", "True"},
    {"IsNull(Null + 1)", "True"},
    {"t + Empty", "abc"},
    {"t + e", "0"},  // an empty value text defines 0
    {"\"say \"\"hi\"\"\"", "say \"hi\""},
    {"1.5 & \"\"", "1.5"},
    {"True & \"\"", "True"},
    // comparisons
    {"1 = \"1\"", "True"},
    {"2 < \"10\"", "True"},
    {"\"2\" < \"10\"", "False"},
    {"a < t", "True"},
    {"s = 12", "True"},
    {"s > a", "True"},
    {"e = 0", "True"},
    {"Empty = \"\"", "True"},
    {"IsNull(n = 1)", "True"},
    {"\"abc\" < \"abd\"", "True"},
    {"\"B\" < \"a\"", "True"},
    {"True = -1", "True"},
    {"\"\" = True", "False"},
    {"True <> \"\"", "True"},
    {"\"-1\" = True", "True"},
    // logical and bitwise
    {"5 And 3", "1"},
    {"5 Or 3", "7"},
    {"5 Xor 3", "6"},
    {"Not 0", "-1"},
    {"Not True", "False"},
    {"12 Eqv 10", "-7"},
    {"False And Null", "False"},
    {"True Or Null", "True"},
    {"IsNull(True And Null)", "True"},
    // dates
    {"#2024/03/05#", "2024/03/05"},
    {"#3/5/2024 1:02:03 PM#", "2024/03/05 13:02:03"},
    {"#13:04:05#", "13:04:05"},
    {"d", "2024/03/05 13:04:05"},
    {"d + 1", "2024/03/06 13:04:05"},
    {"#2024/03/05# - #2024/03/01#", "4"},
    {"Year(d) & \"-\" & Month(d) & \"-\" & Day(d)", "2024-3-5"},
    {"Hour(d) * 10000 + Minute(d) * 100 + Second(d)", "130405"},
    {"Weekday(#2024/03/05#)", "3"},
    {"Weekday(#2024/03/05#, 2)", "2"},
    {"DateAdd(\"m\", 1, #2024/01/31#)", "2024/02/29"},
    {"DateAdd(\"d\", -1, #2024/03/01#)", "2024/02/29"},
    {"DateAdd(\"h\", 12, #2024/03/05 18:00:00#)", "2024/03/06 6:00:00"},
    {"DateDiff(\"d\", #2024/02/28#, #2024/03/01#)", "2"},
    {"DateDiff(\"m\", #2023/12/31#, #2024/01/01#)", "1"},
    {"DateDiff(\"yyyy\", #2023/12/31#, #2024/01/01#)", "1"},
    {"DateDiff(\"n\", #10:59:59#, #11:00:00#)", "1"},
    {"DateDiff(\"ww\", #2024/03/02#, #2024/03/03#)", "1"},
    {"DateSerial(2024, 14, 1)", "2025/02/01"},
    {"CDate(\"2024/3/5 7:08:09\")", "2024/03/05 7:08:09"},
    {"CDate(45356)", "2024/03/05"},
    {"CDbl(#2024/03/05 12:00:00#)", "45356.5"},
    {"IsDate(\"2024/02/30\")", "False"},
    {"IsDate(\"2024/02/29\")", "True"},
    {"Now", "2024/03/05 7:08:09"},
    {"Date", "2024/03/05"},
    {"Time", "7:08:09"},
    // functions
    {"Abs(-3)", "3"},
    {"Abs(-2.5)", "2.5"},
    {"Sgn(-0.1)", "-1"},
    {"Sqr(16)", "4"},
    {"Exp(0)", "1"},
    {"Log(Exp(2))", "2"},
    {"Round(Atn(1) * 4, 10)", "3.1415926536"},
    {"Round(Sin(0) + Cos(0) + Tan(0), 3)", "1"},
    {"CDbl(\"1.5\") * 2", "3"},
    {"CSng(1.23456789)", "1.234568"},
    {"CStr(2.5)", "2.5"},
    {"CBool(\"true\")", "True"},
    {"CBool(0)", "False"},
    {"CInt(\" 12 \")", "12"},
    {"Len(\"日本語\")", "3"},
    {"Len(12.5)", "4"},
    {"Left(\"abcdef\", 2)", "ab"},
    {"Right(\"abcdef\", 2)", "ef"},
    {"Left(\"ab\", 5)", "ab"},
    {"Mid(\"日本語です\", 2, 2)", "本語"},
    {"Mid(\"abc\", 5)", ""},
    {"InStr(\"abcabc\", \"c\")", "3"},
    {"InStr(4, \"abcabc\", \"c\")", "6"},
    {"InStr(1, \"ABC\", \"b\", 1)", "2"},
    {"InStr(\"abc\", \"\")", "1"},
    {"InStr(\"温度計\", \"計\")", "3"},
    {"InStrRev(\"abcabc\", \"b\")", "5"},
    {"LCase(\"AbC\") & UCase(\"xYz\")", "abcXYZ"},
    {"UCase(\"ａｂ\")", "ＡＢ"},
    {"\"[\" & Trim(\"  a b  \") & \"]\"", "[a b]"},
    {"\"[\" & LTrim(\"  a \") & RTrim(\" b  \") & \"]\"", "[a  b]"},
    {"Replace(\"a-b-c\", \"-\", \"+\")", "a+b+c"},
    {"Replace(\"a-b-c\", \"-\", \"\", 1, 1)", "ab-c"},
    {"Replace(\"abcabc\", \"B\", \"x\", 1, -1, 1)", "axcaxc"},
    {"Replace(\"abcabc\", \"b\", \"x\", 3)", "caxc"},
    {"\"[\" & Space(3) & \"]\"", "[   ]"},
    {"String(3, \"xy\")", "xxx"},
    {"String(2, 65)", "AA"},
    {"StrReverse(\"abc\")", "cba"},
    {"StrComp(\"a\", \"B\", 1)", "-1"},
    {"Chr(65) & Chr(&H82A0)", "Aあ"},
    {"Asc(\"A\")", "65"},
    {"Asc(\"あ\")", "-32096"},
    {"Hex(255) & \" \" & Hex(-1) & \" \" & Hex(CLng(-1))", "FF FFFF FFFFFFFF"},
    {"Hex(65536)", "10000"},
    {"Oct(8)", "10"},
    {"IsNumeric(\"12.5\") & IsNumeric(\"abc\") & IsNumeric(e) & IsNumeric(\"\")", "TrueFalseTrueFalse"},
    {"IsEmpty(Empty) & IsEmpty(e) & IsNull(n)", "TrueFalseTrue"},
    {"FormatNumber(1234567.891)", "1,234,567.89"},
    {"FormatNumber(2.345, 2)", "2.35"},
    {"FormatNumber(-0.5, 0)", "-1"},
    {"FormatNumber(0.25, 1, 0)", ".3"},
    {"FormatNumber(-1234, 2, -1, -1, 0)", "(1234.00)"},
    {"VarType(1.5) & TypeName(\"x\") & TypeName(e) & TypeName(Empty)", "5StringIntegerEmpty"},
    {"Err", "0"},
    {"Err.Number + 1", "1"},
    {"\"[\" & Err.Description & \"]\"", "[]"},
    {"vbTab = Chr(9)", "True"},
    {"Rnd(-1)", "0.224007"},
    {"Rnd(0) = Rnd(0)", "True"},
    // CStr of the result
    {"True", "True"},
    {"1 = 2", "False"},
    {"100000 * 100000", "10000000000"},
    {"1 / 7 * 1E+20", "1.42857142857143E+19"},
    {"0.00001", "1E-05"},
    {"e", "0"},
    {"Empty", ""},
    {"1E+308 / 1E-308 * 0", "0"},  // overflow: error
    // errors give 0
    {"1 / 0", "0"},
    {"1 \\ 0", "0"},
    {"0 / 0", "0"},
    {"1 Mod 0", "0"},
    {"\"abc\" * 1", "0"},
    {"t * 2", "0"},
    {"nosuchname + 1", "0"},
    {"CInt(40000)", "0"},
    {"CInt(big)", "0"},
    {"CLng(3E+10)", "0"},
    {"1E+308 * 10", "0"},
    {"Sqr(-1)", "0"},
    {"Log(0)", "0"},
    {"0 ^ -1", "0"},
    {"(-8) ^ (1 / 3)", "0"},
    {"Mid(\"abc\", 0)", "0"},
    {"Left(\"abc\", -1)", "0"},
    {"Chr(-40000)", "0"},
    {"Asc(\"\")", "0"},
    {"Len()", "0"},
    {"Left(\"a\")", "0"},
    {"CInt(n)", "0"},
    {"n", "0"},
    {"a(1)", "0"},
    {"a.b", "0"},
    {"Err.Bogus", "0"},
    {"1 +", "0"},
    {"(1 + 2", "0"},
    {"1 2", "0"},
    {"a = 1 : b = 2", "0"},
    {"\"unterminated", "0"},
    {"#2024/13/01#", "0"},
    {"If", "0"},
    {"Space(-1)", "0"},
    {"String(1E+9, \"x\")", "0"},
    {"Space(1E+9)", "0"},
    {"Space(65536) & \"x\"", "0"},
    {"Replace(Space(60000), \" \", \"ab\")", "0"},
    {"DateAdd(\"x\", 1, d)", "0"},
    {"DateAdd(\"yyyy\", 9000, d)", "0"},
    {"CDate(\"soon\")", "0"},
    {"", "0"},
};

// All rows share one table built from kNames and one engine, evaluated in table order. evaluate
// returns only the text, so a failing row shows up here as "0", and the message names the source
// that failed.
TEST(ScriptEvaluator, TableOfExpressions) {
  FixedClock clock;
  ItemTable items = tableOf(kNames);
  VbScriptEngine engine(clock);
  for (const Case& c : kCases) EXPECT_EQ(engine.evaluate(c.expression, items), c.expected) << c.expression;
}

// evaluateDetailed returns an Outcome whose error field holds the failure's number, and 0 on
// success, as the last check shows. "n" fails with the same number as "CStr(Null)" because that
// item's value text is Null.
TEST(ScriptEvaluator, ErrorNumbers) {
  FixedClock clock;
  ItemTable items = tableOf(kNames);
  VbScriptEngine engine(clock);
  const std::pair<const char*, int> cases[] = {
      {"1 / 0", 11},  {"0 / 0", 6},       {"\"abc\" * 1", 13}, {"CInt(40000)", 6}, {"nosuchname", 500},
      {"Sqr(-1)", 5}, {"CStr(Null)", 94}, {"n", 94},           {"1 +", 1002},      {"Space(1E+9)", 14},
      {"Len()", 450}, {"Err.Bogus", 438}, {"a(1)", 13},        {"a.b", 424},
  };
  for (const auto& [expression, number] : cases)
    EXPECT_EQ(engine.evaluateDetailed(expression, items).error, number) << expression;
  EXPECT_EQ(engine.evaluateDetailed("a*b+1", items).error, 0);
}

// Operators and number functions report their failures without throwing;
// the numbers are the language's, and the first failure met, left to right,
// is the one reported.
TEST(ScriptEvaluator, FailuresKeepTheirNumbersAndOrder) {
  FixedClock clock;
  ItemTable items = tableOf(kNames);
  VbScriptEngine engine(clock);
  // The paired rows show the left-to-right rule: "(1 / 0) + nosuchname" reports the division's 11,
  // while "nosuchname + (1 / 0)" reports the unknown name's 500, because in each case the left
  // operand's failure is met first.
  const std::pair<const char*, int> cases[] = {
      {"1 Mod 0", 11},
      {"7 \\ 0", 11},
      {"\"abc\" < 1", 13},
      {"Not \"abc\"", 13},
      {"-\"abc\"", 13},
      {"\"abc\" And 1", 13},
      {"\"x\" Or Null", 13},
      {"\"\" = 0", 13},
      {"Null + 1", 94},
      {"Null & Null", 94},
      {"1E+308 * 10", 6},
      {"-1E+308 - 1E+308", 6},
      {"#9999/12/31# + 1", 6},
      {"-2147483648 \\ -1", 6},
      {"2 ^ 1E+10", 6},
      {"0 ^ -1", 5},
      {"Space(65536) & \"x\"", 14},
      {"Space(60000) + Space(6000)", 14},
      {"Abs(nosuchname)", 500},
      {"1 + (2 * (3 / nosuchname))", 500},
      {"(1 / 0) + nosuchname", 11},
      {"nosuchname + (1 / 0)", 500},
      {"CLng(\"1E+10\") + 1", 6},
      {"Round(1.5, -1)", 5},
      {"Round(\"abc\", 1)", 13},
      {"Sqr(\"abc\")", 13},
      {"Log(-1)", 5},
      {"Sgn(Null)", 94},
      {"CSng(1E+39)", 6},
      {"Exp(710)", 6},
      {"Int(CDate(-657434.5))", 6},
  };
  // Every row must fail with its number and also give the text "0", just as evaluate would show
  // it.
  for (const auto& [expression, number] : cases) {
    const Outcome o = engine.evaluateDetailed(expression, items);
    EXPECT_EQ(o.error, number) << expression;
    EXPECT_EQ(o.text, "0") << expression;
  }
  // Two numeric strings multiply as numbers, 12 * 3 = 36, unlike "abc" * 1 above, which fails.
  EXPECT_EQ(engine.evaluate("\"12\" * \"3\"", items), "36");
}

TEST(ScriptEvaluator, BoundsRefuseHugeInput) {
  FixedClock clock;
  ItemTable items;
  VbScriptEngine engine(clock);
  // A hundred thousand open parentheses; for this text the evaluator reports 1005.
  std::string deep(100000, '(');
  EXPECT_EQ(engine.evaluateDetailed(deep + "1" + std::string(100000, ')'), items).error, 1005);
  std::string nested = "1";
  // Two thousand nested Abs calls; only the text "0" is checked here, not its number.
  for (int k = 0; k < 2000; ++k) nested = "Abs(" + nested + ")";
  EXPECT_EQ(engine.evaluateDetailed(nested, items).text, "0");
  std::string chain = "1";
  // Three hundred additions stay within bounds and sum to 301. The 5000 additions below report the
  // same 1005 as deep nesting, so long flat chains are bounded too.
  for (int k = 0; k < 300; ++k) chain += "+1";
  EXPECT_EQ(engine.evaluate(chain, items), "301");
  std::string longSum = "0";
  for (int k = 0; k < 5000; ++k) longSum += "+1";
  EXPECT_EQ(engine.evaluateDetailed(longSum, items).error, 1005);
  // Each step stays under the string limit, the whole exceeds the work budget.
  std::function<std::string(int)> sum = [&](int terms) -> std::string {
    // Each leaf builds a 60000-blank string and searches it for "1", which gives 0, so the whole
    // sum would be 0 if it completed.
    if (terms == 1) return "InStr(Space(6E4),1)";
    return "(" + sum(terms / 2) + "+" + sum(terms - terms / 2) + ")";
  };
  // sum builds a balanced tree: 600 splits into two 300s, then 150s, then 75s, and 75 splits into
  // 37 and 38. Nesting stays near ten levels, so no single step reaches a depth or length bound.
  std::string work = sum(600);
  // Keeps the source short, so the 7 below comes from the work done and not from the size of the
  // text.
  ASSERT_LT(work.size(), 16384u);
  EXPECT_EQ(engine.evaluateDetailed(work, items).error, 7);
}

// The environment as items define it.
TEST(ScriptEnvironment, ItemsDefineNames) {
  FixedClock clock;
  struct EnvCase {
    std::vector<Item> items;
    const char* expression;
    const char* expected;
  };
  // Later duplicates replace earlier definitions, so "a" ends as 5. A duplicate whose value text
  // fails to parse leaves the earlier one, so "a" stays 2. A date written without # marks is not
  // one expression and defines nothing. The short name "Len" does not hide the function, and a
  // bare "mod" gives 0.
  const EnvCase cases[] = {
      {{{"PicNic", "a", "2", ""}, {"PicNic", "b", "3", ""}}, "a*b+1", "7"},
      {{{"PicNic", "a", "2", ""}, {"PicNic", "b", "", ""}}, "a*b+1", "1"},
      // "Err" followed by a number is script source: an undefined name here,
      // so b is not defined and using it fails.
      {{{"PicNic", "a", "2", ""}, {"PicNic", "b", "Err3", ""}}, "a*b+1", "0"},
      {{{"PicNic", "b", "Err3", ""}}, "IsEmpty(b)", "0"},
      // "Err" alone is the error object, whose value is 0; "Err-1" is 0 - 1.
      {{{"PicNic", "b", "Err", ""}}, "b + 5", "5"},
      {{{"PicNic", "b", "Err-1", ""}}, "b", "-1"},
      // value texts are expressions over the names defined before them
      {{{"PicNic", "a", "2", ""}, {"式", "c", "a*10", ""}}, "c", "20"},
      {{{"式", "c", "a*10", ""}, {"PicNic", "a", "2", ""}}, "c", "0"},
      {{{"PicNic", "a", "2", ""}, {"PicNic", "a", "5", ""}}, "a", "5"},
      {{{"PicNic", "a", "2", ""}, {"PicNic", "a", "oops(", ""}}, "a", "2"},
      {{{"PicNic", "a", "True", ""}}, "a", "True"},
      {{{"PicNic", "a", "\"text\"", ""}}, "a & 1", "text1"},
      {{{"PicNic", "a", "1=1", ""}}, "a", "True"},
      {{{"PicNic", "a", "2024/03/05 7:08:09", ""}}, "a", "0"},
      {{{"WebText", "w", "ABC", ""}}, "w", "0"},
      // a value text is one expression, never statements
      {{{"PicNic", "a", "1:b=2", ""}}, "b", "0"},
      {{{"PicNic", "a", "1:b=2", ""}}, "a", "0"},
      // short names: case-insensitive, blanks around ignored, invalid ones define nothing
      {{{"PicNic", "Volt", "4.5", ""}}, "VOLT * 2", "9"},
      {{{"PicNic", " v ", "4.5", ""}}, "v", "4.5"},
      {{{"PicNic", "1v", "4.5", ""}}, "1", "1"},
      {{{"PicNic", "a b", "4.5", ""}, {"PicNic", "a", "1", ""}}, "a", "1"},
      {{{"PicNic", "Len", "4.5", ""}}, "Len(\"ab\")", "2"},
      {{{"PicNic", "mod", "4.5", ""}}, "mod", "0"},
      {{{"PicNic", "", "4.5", ""}}, "1", "1"},
      {{{"PicNic", "a", "2", ""}}, "b", "0"},
  };
  // Each row gets its own table and engine, so no environment carries over between rows; the
  // message shows the last item's value text, the one most rows vary.
  for (const auto& c : cases) {
    ItemTable items = tableOf(c.items);
    VbScriptEngine engine(clock);
    EXPECT_EQ(engine.evaluate(c.expression, items), c.expected) << c.expression << " with " << c.items.back().value;
  }
}

// An item whose short name occurs in its own expression sees its previous value.
TEST(ScriptEnvironment, ItemSeesItsOwnPreviousValue) {
  FixedClock clock;
  // The empty value text defines cnt as 0. Each result is written back with setValue, giving 1, 2
  // and then 3, so every evaluation must see the table's newest value.
  ItemTable items = tableOf({{"式", "cnt", "", "cnt+1"}});
  VbScriptEngine engine(clock);
  for (int k = 1; k <= 3; ++k) items.setValue(0, engine.evaluate("cnt+1", items));
  EXPECT_EQ(items[0].value(), "3");
}

// Rnd is evaluated twice in a new environment: the value is the second draw.
TEST(ScriptEnvironment, RndValueIsTheSecondDraw) {
  FixedClock clock;
  ItemTable items = tableOf({{"式", "r", "", "Rnd"}});
  VbScriptEngine engine(clock);
  EXPECT_EQ(engine.evaluate("Rnd", items), "0.533424");
  // Evaluating again against the unchanged table returns the same draw.
  EXPECT_EQ(engine.evaluate("Rnd", items), "0.533424");
  // The same draw scaled: 0.533424 * 100 is 53.34, and Int keeps 53.
  EXPECT_EQ(engine.evaluate("Int(Rnd * 100)", items), "53");
  // A value text that draws advances the generator before the expression.
  ItemTable drawn = tableOf({{"式", "r", "Rnd", ""}});
  // With "Rnd" as the value text, defining r takes a draw first, so r and the following bare Rnd
  // differ from the draws above.
  EXPECT_EQ(engine.evaluate("r", drawn), "0.7055475");
  EXPECT_EQ(engine.evaluate("Rnd", drawn), "0.5795186");
}

// Two script passes as the acquisition cycle runs them.
void scriptPasses(ItemTable& items, ScriptEngine& engine) {
  // Only "式" items are evaluated. Each result is written with setValue before the next item runs,
  // so in the second pass an item reads the values that items below it got in the first pass.
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < items.size(); ++k) {
      const ItemRecord& r = items[k];
      if (r.kind() == "式") items.setValue(k, engine.evaluate(r.expression(), items));
    }
}

TEST(ScriptEnvironment, SecondPassSeesItemsBelow) {
  FixedClock clock;
  ItemTable items = tableOf({{"式", "a", "", "b+1"}, {"式", "b", "", "10"}, {"PicNic", "v", "2.5", ""}});
  VbScriptEngine engine(clock);
  // In the first pass b's empty value defines 0, so a becomes 1, then b becomes 10. The second
  // pass gives a = 10 + 1 = 11 and b stays 10. The PicNic item v is skipped by both passes.
  scriptPasses(items, engine);
  EXPECT_EQ(items[0].value(), "11");
  EXPECT_EQ(items[1].value(), "10");
}

// The engine keeps its environment between evaluations; whatever changes in
// the table, its results equal those of a new environment per evaluation.
TEST(ScriptEnvironment, CachedEqualsFresh) {
  FixedClock clock;
  // The fixed seed replays the same 3000 steps every run; each ASSERT stops at the first mismatch
  // and names the step and the expression.
  std::mt19937 rng(12345);
  const std::vector<std::string> names = {"a", "b", "c", "A", "d1", "", "x y", "len"};
  const std::vector<std::string> values = {"1",    "2.5", "",      "-3",   "a+1", "b*2", "\"s\"",
                                           "Err3", "Rnd", "oops(", "True", "c",   "1/0", "Null"};
  const std::vector<std::string> expressions = {"a+b", "a*b+c", "d1 & a", "Rnd + a", "c", "IsEmpty(a)", "a/b", "b"};
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  ItemTable items = tableOf({});
  VbScriptEngine engine(clock);
  for (int step = 0; step < 3000; ++step) {
    int n = items.size();
    // Six outcomes: adding, removing and renaming are one in six each, and the other three write a
    // value, so half of the steps change only values.
    switch (rng() % 6) {
      case 0:  // a new item
        // Every added record has id "1" and name "i", so ids repeat. The kind is always "式" and
        // the expression is empty. The short name may be empty, contain a blank or be a function
        // name.
        items.append(ItemRecord::parse(joinFields({"1", "i", "式", pick(names), pick(values), "", ""}, '\t')));
        break;
      case 1:  // an item removed
        if (n > 0) {
          int k = static_cast<int>(rng() % static_cast<unsigned>(n));
          items.erase(k);
        }
        break;
      case 2:  // a short name edited
        if (n > 0) {
          int k = static_cast<int>(rng() % static_cast<unsigned>(n));
          // The record is copied, renamed and stored back whole with set.
          ItemRecord r = items[k];
          r.setShortName(pick(names));
          items.set(k, std::move(r));
        }
        break;
      default:  // a value written
        if (n > 0) items.setValue(static_cast<int>(rng() % static_cast<unsigned>(n)), pick(values));
        break;
    }
    // defs lists every item in table order, duplicates and invalid names included, so
    // evaluateFresh gets the same definitions in the same order the engine reads from the table.
    std::vector<std::pair<std::string, std::string>> defs;
    for (const ItemRecord& r : items) defs.emplace_back(r.shortName(), r.value());
    const std::string e = pick(expressions);
    Outcome fresh = evaluateFresh(e, defs, clock);
    Outcome cached = engine.evaluateDetailed(e, items);
    // Text and error number must both match; a right text with a stale number still fails.
    ASSERT_EQ(cached.text, fresh.text) << "step " << step << ": " << e;
    ASSERT_EQ(cached.error, fresh.error) << "step " << step << ": " << e;
  }
}

// The same along chains of value texts that read other names (a failed
// board read "Err3", text results, "a+1"), which the engine follows only as
// far as a change reaches; with items of every kind changing their
// expression, short name, value or place.
TEST(ScriptEnvironment, CachedEqualsFreshAlongChainsOfNames) {
  FixedClock clock;
  std::mt19937 rng(4711);
  // "a" appears twice, so it is drawn twice as often. "err3" meets the "Err3" and "err3 + 1" value
  // texts, and names are case-insensitive, as ItemsDefineNames shows.
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "err3", "x", "", "a"};
  const std::vector<std::string> values = {"1",    "2.5",   "",     "-3",    "a+1", "b*2",        "c & d", "\"s\"",
                                           "Err3", "oops(", "True", "e",     "1/0", "IsEmpty(x)", "a",     "d-b",
                                           "Null", "0.1",   "x",    "a+b+c", "Err", "err3 + 1"};
  const std::vector<std::string> expressions = {"a+b", "c & d", "e", "x", "a*b+c-d", "IsEmpty(e)", "err3", "b"};
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  // Builds a PicNic or 式 record with a random short name, value text and expression; id and name
  // are the same for every record.
  auto item = [&] {
    return ItemRecord::parse(
        joinFields({"1", "i", rng() % 2 ? "式" : "PicNic", pick(names), pick(values), pick(expressions), ""}, '\t'));
  };
  ItemTable items = tableOf({});
  for (int k = 0; k < 30; ++k) items.append(item());
  VbScriptEngine engine(clock);
  for (int step = 0; step < 4000; ++step) {
    const int n = items.size();
    const int i = n > 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : -1;
    // Sixteen outcomes: five structural edits of one in sixteen each, and eleven that write
    // values, as most cycle steps do.
    switch (rng() % 16) {
      case 0: items.append(item()); break;
      case 1: items.erase(i); break;
      case 2: items.setField(i, kFieldShortName, pick(names)); break;
      case 3: items.setField(i, kFieldParam1, pick(expressions)); break;
      // Switches an item's kind between 式 and WebText; ItemsDefineNames shows that a WebText value
      // defines nothing.
      case 4: items.setField(i, kFieldKind, rng() % 2 ? "式" : "WebText"); break;
      default:
        // Mostly values, several at a time, as a cycle writes them.
        for (int k = static_cast<int>(rng() % 4); k >= 0 && n > 0; --k)
          items.setValue(static_cast<int>(rng() % static_cast<unsigned>(n)), pick(values));
        break;
    }
    std::vector<std::pair<std::string, std::string>> defs;
    for (const ItemRecord& r : items) defs.emplace_back(r.shortName(), r.value());
    // On a non-empty table, half of the steps evaluate the expression of item i, the row the edit
    // just touched, so edited expressions get evaluated too.
    const std::string e = rng() % 2 && n > 0 ? items[i].expression() : pick(expressions);
    Outcome fresh = evaluateFresh(e, defs, clock);
    Outcome cached = engine.evaluateDetailed(e, items);
    ASSERT_EQ(cached.text, fresh.text) << "step " << step << ": " << e;
    ASSERT_EQ(cached.error, fresh.error) << "step " << step << ": " << e;
  }
}

// A table made where an earlier one was, through the same steps (so with
// the same revision), is still another table.
TEST(ScriptEnvironment, AnotherTableAtTheSameAddress) {
  FixedClock clock;
  VbScriptEngine engine(clock);
  std::optional<ItemTable> items;
  for (int k = 1; k <= 20; ++k) {
    // emplace destroys the previous table and builds the new one in the same storage. The expected
    // 2 * k, for example 40 in the last round, shows that each result follows the new table's own
    // value of a.
    items.emplace();
    items->append(ItemRecord::parse(joinFields({"1", "a", "PicNic", "a", std::to_string(k)}, '\t')));
    items->append(ItemRecord::parse(joinFields({"2", "s", "式", "s", "", "a*2"}, '\t')));
    EXPECT_EQ(engine.evaluate("a*2", *items), std::to_string(2 * k));
  }
}

// The expressions of the table are parsed once, however many there are and
// however many other texts come and go; cycles then parse nothing.
TEST(ScriptEnvironment, ExpressionsOfTheTableAreParsedOnce) {
  FixedClock clock;
  constexpr int kBoards = 500, kScripts = 8000;
  ItemTable items;
  // Builds every record from its index. Items 1 to 500 are named v1 to v500 with value "1". Script
  // k reads v(1 + k % 500) times k, so k = 7 gives "v8 * 7" and k = 500 gives "v1 * 500".
  items.assign(kBoards + kScripts, [](int index) {
    const int i = index + 1;  // the items are numbered from 1 here
    if (i <= kBoards)
      return ItemRecord::parse(joinFields({std::to_string(i), "b", "PicNic", "v" + std::to_string(i), "1"}, '\t'));
    const int k = i - kBoards;
    return ItemRecord::parse(joinFields({std::to_string(i), "s", "式", "s" + std::to_string(k), "",
                                         "v" + std::to_string(1 + k % kBoards) + " * " + std::to_string(k)},
                                        '\t'));
  });
  VbScriptEngine engine(clock);
  // Writes the board number to every value item, then runs two script passes, so each script
  // expression is evaluated twice per cycle.
  auto cycle = [&](int board) {
    for (int k = 0; k < kBoards; ++k) items.setValue(k, std::to_string(board));
    for (int pass = 0; pass < 2; ++pass)
      for (int k = kBoards; k < items.size(); ++k) items.setValue(k, engine.evaluate(items[k].expression(), items));
  };
  cycle(1);
  const std::uint64_t parsed = engine.parses();
  // Two passes over 8000 scripts make 16000 evaluations but only 8000 parses, one per distinct
  // expression.
  EXPECT_EQ(parsed, static_cast<std::uint64_t>(kScripts));
  // Texts of no item, more than are kept of them.
  for (int k = 0; k < 10000; ++k) engine.evaluate("1 + " + std::to_string(k), items);
  // Each of the 10000 new texts is parsed once.
  EXPECT_EQ(engine.parses(), parsed + 10000);
  cycle(2);
  cycle(3);
  // Cycles 2 and 3 parse nothing even though 10000 other texts came in between, so the table's
  // parsed expressions were kept through them.
  EXPECT_EQ(engine.parses(), parsed + 10000);
  // Index 506 is item 507, which is script k = 7 with "v8 * 7"; after cycle(3) v8 is 3, which
  // gives 21.
  EXPECT_EQ(items[kBoards + 6].value(), std::to_string(3 * 7));
  // An expression edited in the table is parsed once more.
  items.setField(kBoards + 6, kFieldParam1, "v1 + 1000");
  cycle(4);
  // The edited expression reads v1, which cycle(4) set to 4: 4 + 1000 = 1004.
  EXPECT_EQ(items[kBoards + 6].value(), "1004");
  EXPECT_EQ(engine.parses(), parsed + 10001);
}

// Number texts are read as exactly as strtod reads them (the quick path
// of the base library where it applies).
TEST(ScriptEvaluator, NumberTextsReadAsStrtodReadsThem) {
  for (const char* t : {"0.1", "0.30000000000000004", "9007199254740993", "123456789012345678.5", "1E+22", "1E+23",
                        "4.9E-324", "1.7976931348623157E+308", "00012.500", "5E-22", "12345.678901234567", "2.5E-3"}) {
    Value v;
    // plainNumberLiteral must accept each text and fill v with a Double. EXPECT_EQ compares the
    // doubles exactly, so a result one bit away from strtod's fails. The texts cover long
    // mantissas, extreme exponents and leading or trailing zeros.
    ASSERT_TRUE(plainNumberLiteral(t, v)) << t;
    EXPECT_EQ(v.type, Type::Double) << t;
    EXPECT_EQ(v.d, std::strtod(t, nullptr)) << t;
  }
  FixedClock clock;
  ItemTable items = tableOf({{"PicNic", "a", "0.1", ""}, {"PicNic", "b", "-2.5E-3", ""}});
  VbScriptEngine engine(clock);
  // 0.1 * 3 as a double is 0.30000000000000004, but the result text is 0.3 because CStr keeps
  // fewer digits, as "1 / 3" giving 0.333333333333333 shows.
  EXPECT_EQ(engine.evaluate("a * 3", items), "0.3");
  // A value text with a minus sign and a negative exponent reads as a number: -2.5E-3 * 1000 is
  // -2.5.
  EXPECT_EQ(engine.evaluate("b * 1000", items), "-2.5");
}

}  // namespace
}  // namespace vantor::script
