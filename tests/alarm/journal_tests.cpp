// The alarm journal: what is stored, the history query, the CSV export, and
// that a kill at any moment loses no transition whose event-log line exists.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "fakes.h"
#include "vantor/alarm/journal.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"

using namespace vantor;
using namespace vantor::alarm;

namespace {

Transition transition(std::int64_t ms, std::string condition, std::string value, State from, State to) {
  Transition t;
  t.time = stampAt(ms);
  t.condition = std::move(condition);
  t.item = "温度";
  t.value = std::move(value);
  t.from = from;
  t.to = to;
  return t;
}

}  // namespace

TEST(AlarmJournal, StoresQueriesAndExports) {
  test::TempDir dir;
  std::string error;
  auto j = Journal::open(dir.file(kJournalFileName), error);
  ASSERT_TRUE(j) << error;
  const std::int64_t t0 = 1'700'000'000'000;
  Transition ack = transition(t0 + 2000, "高温", "31", State::ActiveUnacked, State::ActiveAcked);
  ack.cause = Cause::Acknowledgement;
  ack.user = "山田";
  ack.comment = "確認, \"済\"\n以上";
  ASSERT_TRUE(j->append({transition(t0, "高温", "31", State::Normal, State::ActiveUnacked),
                         transition(t0 + 1000, "低温", "-5", State::Normal, State::ActiveUnacked)},
                        error));
  ASSERT_TRUE(j->append({ack}, error));
  ASSERT_TRUE(j->append({}, error));

  auto all = j->history({});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].time, stampAt(t0).text());
  EXPECT_EQ(all[0].timeMs, t0);
  EXPECT_EQ(all[2].fromState, "発生・未確認");
  EXPECT_EQ(all[2].toState, "発生・確認済");
  EXPECT_EQ(all[2].user, "山田");
  EXPECT_EQ(all[2].comment, ack.comment);

  struct Case {
    HistoryQuery q;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {{t0 + 1000, t0 + 2000, "", 100}, {2, 3}},
      {{INT64_MIN, INT64_MAX, "高温", 100}, {1, 3}},
      {{t0, t0, "高温", 100}, {1}},
      {{INT64_MIN, INT64_MAX, "", 2}, {2, 3}},  // the newest, oldest first
      {{INT64_MIN, INT64_MAX, "無い", 100}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::int64_t> ids;
    for (const auto& r : j->history(c.q)) ids.push_back(r.id);
    EXPECT_EQ(ids, c.ids) << c.q.condition << " " << c.q.fromMs;
  }
  EXPECT_EQ(j->conditions(), (std::vector<std::string>{"低温", "高温"}));

  const std::string csv = historyCsv({all[0], all[2]});
  EXPECT_EQ(csv, toCp932("日時,条件名,計測項目,値,変化前,変化後,ユーザー,コメント\r\n" + all[0].time +
                         ",高温,温度,31,正常,発生・未確認,,\r\n" + all[2].time +
                         ",高温,温度,31,発生・未確認,発生・確認済,山田,\"確認, \"\"済\"\"\n以上\"\r\n"));

  // Reopened, the rows are there and the database is sound.
  j.reset();
  j = Journal::open(dir.file(kJournalFileName), error);
  ASSERT_TRUE(j) << error;
  EXPECT_EQ(j->history({}).size(), 3u);
}

TEST(AlarmJournal, UnwritableFolderIsAnError) {
  std::string error;
  EXPECT_FALSE(Journal::open("/nonexistent-folder/x/Vantor.alarms.db", error));
  EXPECT_FALSE(error.empty());
}

// The driver raises and clears three alarms at every measurement, commits
// each measurement's transitions and then writes their event-log lines, as
// the program does. It is killed at random moments; after each kill the
// database must pass integrity_check and hold every transition that has a
// line in the event log.
TEST(AlarmJournal, KillsLoseNoLoggedTransition) {
  test::TempDir dir;
  std::mt19937 random(27);
  std::uniform_int_distribution<int> delayUs(0, 60000);
  int withRows = 0;
  for (int kill = 0; kill < 200; ++kill) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execl(JOURNAL_DRIVER, JOURNAL_DRIVER, dir.path().c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended by itself: " << status;

    sqlite3* db = nullptr;
    const std::string path = dir.file(kJournalFileName);
    if (::access(path.c_str(), F_OK) != 0) continue;  // killed before it made the file
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok") << "kill " << kill;
    sqlite3_finalize(s);
    std::set<std::string> stored;
    // The table may not exist yet when the kill came right after the file.
    if (sqlite3_prepare_v2(db, "SELECT condition, value, from_state, to_state FROM alarm_journal", -1, &s, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        std::string key;
        for (int c = 0; c < 4; ++c) key += std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c))) + ",";
        stored.insert(key);
      }
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    withRows += !stored.empty();

    // Every line "... :警報発生(<condition>,<item>,<value>,<from>→<to>)" is stored.
    const auto lines = readLines(dir.file("Vantor.log"));
    if (!lines) continue;
    for (const std::string& line : *lines) {
      const std::size_t open = line.find("(");
      if (open == std::string::npos || line.back() != ')') continue;
      const std::string inside = line.substr(open + 1, line.size() - open - 2);
      std::size_t c1 = inside.find(','), c2 = inside.find(',', c1 + 1), c3 = inside.find(',', c2 + 1);
      const std::size_t arrow = inside.find("→", c3);
      ASSERT_NE(arrow, std::string::npos) << line;
      const std::string to = inside.substr(arrow + 3, inside.find(',', arrow) - arrow - 3);
      const std::string key = inside.substr(0, c1) + "," + inside.substr(c2 + 1, c3 - c2 - 1) + "," +
                              inside.substr(c3 + 1, arrow - c3 - 1) + "," + to + ",";
      ASSERT_TRUE(stored.count(key)) << "kill " << kill << ": logged but not in the journal: " << line;
    }
  }
  // The kills came while the driver was at work, not only at its start.
  EXPECT_GT(withRows, 50);
}
