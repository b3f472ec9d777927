#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fakes.h"
#include "vantor/base/cp932.h"
#include "vantor/core/event_log.h"

using namespace vantor;

TEST(EventLog, OffCreatesNothing) {
  test::TempDir dir;
  EventLog log(dir.path(), "Vantor");
  EXPECT_FALSE(log.write("x", false, {}));
  struct stat st {};
  EXPECT_NE(::stat(log.path().c_str(), &st), 0);
}

TEST(EventLog, EntriesInCallOrderAsCp932Lines) {
  test::TempDir dir;
  EventLog log(dir.path() + "/", "Vantor");
  EXPECT_EQ(log.path(), dir.path() + "/Vantor.log");
  DateTime t{2024, 3, 5, 7, 8, 9};
  EXPECT_TRUE(log.write("2024/03/05 7:08:09:起動", true, t));
  EXPECT_TRUE(log.write("second", true, t));
  EXPECT_EQ(test::slurp(log.path()),
            toCp932("2024/03/05 7:08:09 2024/03/05 7:08:09:起動\r\n2024/03/05 7:08:09 second\r\n"));
}

TEST(EventLog, AnUnwritableLogSaysWhyAndLeavesTheFolderAlone) {
  test::TempDir dir;
  // A missing folder, and a log name taken by a folder: no line, the cause
  // in the error text, nothing created or removed.
  std::string error;
  EventLog missing(dir.file("gone"), "Vantor");
  EXPECT_FALSE(missing.write("x", true, {}, &error));
  EXPECT_EQ(error, dir.file("gone") + "/Vantor.log: No such file or directory");
  struct stat st {};
  EXPECT_NE(::stat(dir.file("gone").c_str(), &st), 0);

  ASSERT_EQ(::mkdir(dir.file("Vantor.log").c_str(), 0755), 0);
  EventLog blocked(dir.path(), "Vantor");
  EXPECT_FALSE(blocked.write("x", true, {}, &error));
  EXPECT_EQ(error, dir.file("Vantor.log") + ": Is a directory");
  ASSERT_EQ(::stat(dir.file("Vantor.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(::rmdir(dir.file("Vantor.log").c_str()), 0) << "the folder stays empty";

  // With the log off nothing is tried and nothing is said.
  error.clear();
  EXPECT_FALSE(missing.write("x", false, {}, &error));
  EXPECT_EQ(error, "");
}

TEST(EventLog, LinesAreWrittenWholeOrNotAtAll) {
  test::TempDir dir;
  EventLog log(dir.path(), "Vantor");
  ASSERT_TRUE(log.write("first", true, {}));
  const std::string before = test::slurp(log.path());
  std::string error;
  {
    // The disk fills up in the middle of the next line.
    test::FileSizeLimit limit(before.size() + 10);
    EXPECT_FALSE(log.write("a line much longer than what is left", true, {}, &error));
  }
  EXPECT_EQ(error, log.path() + ": File too large");
  EXPECT_EQ(test::slurp(log.path()), before);
  // The next entry starts on a line of its own.
  ASSERT_TRUE(log.write("next", true, {}));
  const std::string after = test::slurp(log.path());
  EXPECT_TRUE(after.starts_with(before));
  EXPECT_TRUE(after.ends_with(" next\r\n")) << after;
  EXPECT_EQ(after.find('\n'), before.size() - 1);
  EXPECT_EQ(after.find("\r\n", before.size()), after.size() - 2);
}

// Every line ends in CR LF, whatever an entry holds (a settings value can
// bring a bare CR, a script's value a NUL): lines stay lines for every reader.
TEST(EventLog, EveryLineEndsInCrLf) {
  using namespace std::string_literals;
  struct Case {
    std::string message, written;
  } cases[] = {
      {"a\rb", "a\r\nb"},         {"a\nb", "a\r\nb"},   {"a\r\nb", "a\r\nb"},
      {"a\r\r\nb", "a\r\n\r\nb"}, {"end\r", "end\r\n"}, {"a\0b"s, "a b"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    EventLog log(dir.path(), "Vantor");
    ASSERT_TRUE(log.write(c.message, true, {2024, 3, 5, 7, 8, 9}));
    EXPECT_EQ(test::slurp(log.path()), "2024/03/05 7:08:09 " + c.written + "\r\n") << c.message;
  }
}
