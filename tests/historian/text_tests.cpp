// The historian's texts: its section of the settings file, the server text,
// the COPY rows.
#include <gtest/gtest.h>

#include "copy_text.h"
#include "vantor/historian/spool.h"
#include "fakes.h"
#include "vantor/core/app.h"
#include "vantor/historian/settings.h"
#include "vantor/settings/settings_file.h"

using vantor::HistorianOptions;
using vantor::test::FakeClock;
using vantor::test::FakeUi;

TEST(HistorianSection, WrittenOnlyWhenConfiguredAndReadBackAsWritten) {
  // Default options produce no lines at all, which is what lets a file from a program without the
  // historian keep its bytes.
  EXPECT_TRUE(vantor::historianSectionLines(HistorianOptions{}).empty());
  struct Case {
    HistorianOptions options;
    std::vector<std::string> lines;
  };
  // Each case gives the options in the order use, server, station, spoolLimitMb, followed by the
  // exact lines expected, starting with a blank separator line.
  const std::vector<Case> cases = {
      {{1, "host=db.example port=5432 sslmode=verify-full", "", "1024"},
       {"", "[ヒストリアン]", "使用する=1", "接続先=host=db.example port=5432 sslmode=verify-full",
        "局名=", "スプール上限MB=1024"}},
      {{0, "postgresql://h/db", "第2工場 局3", "50"},
       {"", "[ヒストリアン]", "使用する=0", "接続先=postgresql://h/db", "局名=第2工場 局3", "スプール上限MB=50"}},
      // Values the reader would trim or unquote go in quotes.
      {{0, " host=a ", "'x'", "\"9"},
       {"", "[ヒストリアン]", "使用する=0", "接続先=\" host=a \"", "局名=\"'x'\"", "スプール上限MB=\"\"9\""}},
      {{0, "a\r\nb", "", "1024"}, {"", "[ヒストリアン]", "使用する=0", "接続先=a  b", "局名=", "スプール上限MB=1024"}},
  };
  // Every case is also joined with CRLF and parsed back, so writing and reading have to agree.
  for (const auto& c : cases) {
    const auto lines = vantor::historianSectionLines(c.options);
    EXPECT_EQ(lines, c.lines);
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    HistorianOptions back = vantor::readHistorianSection(vantor::Profile::parse(text));
    HistorianOptions expected = c.options;
    // This is the only case that does not survive the round trip: each CR and LF becomes a space
    // so the value stays on one line.
    if (expected.server == "a\r\nb") expected.server = "a  b";
    EXPECT_EQ(back, expected) << text;
  }
  // A file without the section: the defaults; keys missing keep theirs.
  EXPECT_EQ(vantor::readHistorianSection(vantor::Profile::parse("[共通設定]\r\nPicIp=1\r\n")), HistorianOptions{});
  // A use of 2 reads back as 1. A key missing from the section keeps its default, so the spool
  // limit stays "1024".
  const auto some = vantor::readHistorianSection(vantor::Profile::parse("[ヒストリアン]\r\n使用する=2\r\n"));
  EXPECT_EQ(some.use, 1);
  EXPECT_EQ(some.spoolLimitMb, "1024");
}

TEST(HistorianSection, FilesOfAProgramWithoutHistorianKeepTheirBytes) {
  FakeUi ui;
  FakeClock clock;
  // The App is built on a folder that does not exist, so the test only touches the settings bytes
  // made in memory.
  vantor::App app("/nonexistent", ui, clock);
  const std::string before = vantor::settingsBytes(app);
  app.options.historian.server = "host=x";
  const std::string with = vantor::settingsBytes(app);
  // Setting a server only appends the section: every earlier byte stays unchanged.
  EXPECT_EQ(with.substr(0, before.size()), before);
  EXPECT_NE(with.size(), before.size());
  app.options.historian = {};
  // Clearing the options again gives byte-for-byte the original file.
  EXPECT_EQ(vantor::settingsBytes(app), before);
}

TEST(HistorianSettings, ServerTextWithPasswordOrUnreadableIsRefused) {
  using vantor::historian::serverProblem;
  // Both the keyword form and the URI form are accepted when they carry no password.
  EXPECT_EQ(serverProblem("host=127.0.0.1 port=5432 dbname=plant sslmode=verify-full"), std::nullopt);
  EXPECT_EQ(serverProblem("postgresql://user@db.example/plant?sslmode=verify-full"), std::nullopt);
  // A password is refused in all three places shown: as a keyword, as URI user info and as a URI
  // query parameter.
  for (const std::string s :
       {"host=h password=Pw-3391", "postgresql://u:Pw-3391@h/db", "postgresql://h/db?password=Pw-3391"}) {
    const auto p = serverProblem(s);
    ASSERT_TRUE(p) << s;
    EXPECT_EQ(*p, vantor::historian::kPasswordInServerMessage);
  }
  // Text that cannot be parsed gets the prefixed message, and the message must not repeat the
  // password from the input.
  for (const std::string s : {"host=h port", "postgresql://u:Pw-3391@[::1/db"}) {
    const auto bad = serverProblem(s);
    ASSERT_TRUE(bad) << s;
    EXPECT_EQ(bad->rfind("ヒストリアンの接続先を読めません: ", 0), 0u) << *bad;
    EXPECT_EQ(bad->find("Pw-3391"), std::string::npos) << *bad;
  }

  HistorianOptions o;
  // An empty station name falls back to the host name, and the spool goes into the program folder.
  EXPECT_EQ(vantor::historian::configFor(o, "/p").station, vantor::historian::hostName());
  EXPECT_EQ(vantor::historian::configFor(o, "/p").spoolPath, "/p/Vantor.historian-spool.db");
  // Any limit that is not a positive whole number (zero, negative, fractional, empty or
  // non-numeric) falls back to 1024 MB. The shift by 20 turns megabytes into bytes, so 1 becomes
  // 1048576.
  for (const auto& [text, mb] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"1024", 1024}, {"1", 1}, {"0", 1024}, {"-5", 1024}, {"2.5", 1024}, {"", 1024}, {"abc", 1024}}) {
    o.spoolLimitMb = text;
    EXPECT_EQ(vantor::historian::spoolLimitBytes(o), mb << 20) << text;
  }
}

TEST(HistorianSpool, PackedTextsComeBackWhole) {
  // The texts cover empty, short and long lengths, an embedded NUL and a high byte.
  const std::vector<std::string> texts = {
      "", "a", std::string(127, 'x'), std::string(128, 'y'), std::string(70000, 'z'), std::string("\0\x80", 2)};
  std::string packed;
  for (const auto& t : texts) vantor::historian::appendPacked(packed, t);
  std::vector<std::string_view> back;
  ASSERT_TRUE(vantor::historian::unpack(packed, back));
  EXPECT_EQ(std::vector<std::string>(back.begin(), back.end()), texts);
  // Cut inside the last text or after its length: damaged, never read past the end.
  for (std::size_t cut = packed.size() - 2; cut < packed.size(); ++cut)
    EXPECT_FALSE(vantor::historian::unpack(std::string_view(packed).substr(0, cut), back)) << cut;
  // A malformed length prefix must also be refused, not read.
  EXPECT_FALSE(vantor::historian::unpack("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", back));
}

TEST(HistorianCopyText, TimesAndFieldsAsCopyReadsThem) {
  using vantor::historian::timestampText;
  // timestampText takes microseconds since the epoch and writes UTC with six fraction digits and a
  // "+00" offset.
  EXPECT_EQ(timestampText(0), "1970-01-01 00:00:00.000000+00");
  EXPECT_EQ(timestampText(1767225600123000), "2026-01-01 00:00:00.123000+00");
  EXPECT_EQ(timestampText(951782400000001), "2000-02-29 00:00:00.000001+00");
  EXPECT_EQ(timestampText(4102444799999999), "2099-12-31 23:59:59.999999+00");
  // -1 microsecond moves back into the previous second instead of being cut toward zero.
  EXPECT_EQ(timestampText(-1), "1969-12-31 23:59:59.999999+00");

  // Tab, backslash, CR and LF are escaped for COPY. A literal \N is escaped so it is not read as
  // NULL, NUL becomes a space, and each byte of invalid UTF-8 becomes U+FFFD.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"a\\b", "a\\\\b"},
      {"\r\n", "\\r\\n"},
      {"\\N", "\\\\N"},
      {std::string("a\0b", 3), "a b"},
      {"日本語", "日本語"},
      {"\xe6\x97", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no UTF-8
  };
  for (const auto& [in, out] : fields) {
    std::string got;
    vantor::historian::appendCopyField(got, in);
    EXPECT_EQ(got, out) << in;
  }
  std::string rows;
  const std::vector<std::string> items = {"a", "b", "c"}, values = {"1.5", "x"};
  // There are three items but only two values, so only 2 rows are written. The numeric value goes
  // into the value column with \N for the text, and the non-numeric value goes into the text
  // column.
  EXPECT_EQ(vantor::historian::appendCopyRows(rows, "s", 0, items, values), 2u);
  EXPECT_EQ(rows,
            "s\ta\t1970-01-01 00:00:00.000000+00\t1.5\t\\N\n"
            "s\tb\t1970-01-01 00:00:00.000000+00\t\\N\tx\n");
}
