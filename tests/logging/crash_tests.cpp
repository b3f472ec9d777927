// A crash of the program right after a tick: the row must be there.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "logger_fixture.h"
#include "vantor/base/cp932.h"

using namespace vantor;
using namespace vantor::test;
using Rows = std::vector<std::vector<std::string>>;
namespace fs = std::filesystem;

namespace {

enum class Death { Exit, Kill };

// Runs `body` in a child process that then dies without any clean-up.
void inDyingChild(Death death, const std::function<void()>& body) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    body();
    if (death == Death::Kill) ::raise(SIGKILL);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  if (death == Death::Kill) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace

TEST_F(LoggerTest, RowAppendedBeforeACrashIsKept) {
  items({"温度", "湿度"});
  for (const char* format : {"SQLite", "CSV"}) {
    for (Death death : {Death::Exit, Death::Kill}) {
      SCOPED_TRACE(std::string(format) + (death == Death::Kill ? " kill" : " exit"));
      app.options.logFormat = format;
      app.options.logPath = dir.file(std::string("crash-") + format + (death == Death::Kill ? "-k" : "-e"));
      inDyingChild(death, [&] {
        if (!logger.prepare(app.items, logOptions(app), app.ui())) ::_exit(1);
        setValues({"20.5", "60"});
        logger.append(app.items, logOptions(app), app.ui());
      });
      if (std::string(format) == "CSV") {
        EXPECT_EQ(slurp(app.options.logPath), toCp932("温度,湿度,\r\n20.5,60,\r\n"));
        continue;
      }
      // The row waits in the write-ahead log. Read it as another program
      // would, and let the next start compact a copy of the crashed files.
      const std::string path = app.options.logPath, copy = path + "-copy";
      ASSERT_GT(fs::file_size(path + "-wal"), 0u);
      fs::copy_file(path, copy);
      fs::copy_file(path + "-wal", copy + "-wal");
      EXPECT_EQ(query(path, "SELECT * FROM 新規テーブル"), (Rows{{"20.5", "60"}}));

      app.options.logPath = copy;
      ASSERT_TRUE(logger.prepare(app.items, logOptions(app), app.ui()));
      logger.close();
      EXPECT_FALSE(fs::exists(copy + "_tmp"));
      EXPECT_EQ(query(copy, "SELECT * FROM 新規テーブル"), (Rows{{"20.5", "60"}}));
    }
  }
}
