// Conditions, templates and Substitute.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/core/item_table.h"
#include "vantor/notify/mail.h"

using namespace vantor;

namespace {

ItemTable table(const std::vector<std::pair<std::string, std::string>>& items) {
  ItemTable t;
  int id = 0;
  for (const auto& [name, value] : items)
    t.append(ItemRecord::parse(std::to_string(++id) + "\t" + name + "\t式\t\t" + value + "\t\t"));
  return t;
}

}  // namespace

TEST(Substitute, ReplacesEveryTokenOnceOverTheGivenText) {
  const ItemTable items = table(
      {{"温度", "25.3"}, {"湿度", ""}, {"self", "x'self'y"}, {"a", "'b'"}, {"b", "B"}, {"it's", "IT"}, {"Temp", "T"}});
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"室温'温度'度", "室温25.3度"},                // word, token, word: nothing in between
      {"'温度'/'温度'", "25.3/25.3"},                // the same token twice
      {"'温度計'の値 '温度", "'温度計'の値 '温度"},  // no item of that name, and an unclosed token
      {"[湿度'湿度']", "[湿度]"},                    // an empty value removes its token
      {"<'self'>", "<x'self'y>"},                    // a value holding its own token ends
      {"'a'", "'b'"},                                // inserted values are not looked into
      {"'b''a''b'", "B'b'B"},                        // adjacent tokens
      {"x 'it's' y", "x IT y"},                      // a name with an apostrophe
      {"'temp' 'Temp'", "'temp' T"},                 // names are case-sensitive
      {"no token here", "no token here"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute(c.text, items), c.expected) << c.text;
}

TEST(Substitute, ANameOfSeveralItemsTakesTheFirstOnesValue) {
  EXPECT_EQ(substitute("'v' 'v'", table({{"v", "1"}, {"v", "2"}})), "1 1");
  EXPECT_EQ(substitute("'v'", table({})), "'v'");
}

TEST(MailCondition, SplitsFiveFieldsAndKeepsCommasInTheSubject) {
  MailCondition c = MailCondition::parse("高温,温度,30,以上,温度が高い,すぐ見て");
  EXPECT_EQ(c.name, "高温");
  EXPECT_EQ(c.item, "温度");
  EXPECT_EQ(c.reference, "30");
  EXPECT_EQ(c.comparison, "以上");
  EXPECT_EQ(c.subject, "温度が高い,すぐ見て");
  EXPECT_EQ(c.line(), "高温,温度,30,以上,温度が高い,すぐ見て");

  MailCondition shortLine = MailCondition::parse("名前,項目");
  EXPECT_EQ(shortLine.item, "項目");
  EXPECT_EQ(shortLine.reference, "");
  EXPECT_EQ(shortLine.subject, "");
  EXPECT_EQ(MailCondition::parse("a,b,c,d,").subject, "");
}

TEST(Template, NamesOnlyFilesInTheProgramFolder) {
  test::TempDir dir;
  for (const char* ok : {"温度が高い", "注意...", "a.b", "", "Alarm"}) EXPECT_EQ(templateNameProblem(ok), "") << ok;
  for (const std::string& bad :
       std::vector<std::string>{"../x", "a/b", "/etc/passwd", ".", "..", ".hidden", std::string("a\0b", 3)})
    EXPECT_NE(templateNameProblem(bad), "") << bad;

  std::string error;
  EXPECT_FALSE(writeTemplate(dir.path(), "../escape", "x", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fileExists(folderOf(dir.path()) + "/escape.msg"));
  EXPECT_EQ(readTemplate(dir.path(), "../" + dir.path().substr(dir.path().rfind('/') + 1) + "/x"), std::nullopt);
}

TEST(Template, WritesCrLfCodePage932AndReadsTheExactNameBack) {
  test::TempDir dir;
  std::string error;
  ASSERT_TRUE(writeTemplate(dir.path(), "Alarm", "一行目\n二行目\r\n三行目", error)) << error;
  EXPECT_EQ(test::slurp(dir.file("Alarm.msg")), toCp932("一行目\r\n二行目\r\n三行目\r\n"));
  EXPECT_EQ(readTemplate(dir.path(), "Alarm"), "一行目\r\n二行目\r\n三行目\r\n");
  // A name that differs only in letter case is another file.
  EXPECT_EQ(readTemplate(dir.path(), "alarm"), std::nullopt);
  EXPECT_EQ(readTemplate(dir.path(), "ALARM"), std::nullopt);
  // Only a regular file is read (a FIFO would never end).
  ASSERT_EQ(::mkfifo(dir.file("fifo.msg").c_str(), 0600), 0);
  EXPECT_EQ(readTemplate(dir.path(), "fifo"), std::nullopt);
}
