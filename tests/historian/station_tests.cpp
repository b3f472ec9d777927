// Whole stations (the headless program) feeding one historian database.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "historian_fixture.h"
#include "vantor/base/cp932.h"
#include "vantor/base/textfile.h"
#include "vantor/engine/headless.h"
#include "vantor/historian/reader.h"

using namespace historian_test;

namespace {

// Two script items; the historian on, under `station`.
std::string settingsFile(const std::string& server, const std::string& station, const std::string& first) {
  // The text is built in Unicode and converted to CP932, with CRLF line ends, because the settings
  // file is read in that encoding. Item 1's expression 20+1 gives the 21 the first test expects as
  // min(value), and item 2's quoted text gives the 運転 in the text column.
  return vantor::toCp932(
      "[共通設定]\r\nリフレッシュタイム=0.1\r\nイベントログの保存=1\r\nデータを保存=0\r\n\r\n"
      "[計測項目]\r\n項目数=2\r\n"
      "1=1\t" +
      first +
      "\t式\tA\t\t20+1\t\r\n"
      "2=2\t状態\t式\tB\t\t\"運転\"\t\r\n\r\n"
      "[ヒストリアン]\r\n使用する=1\r\n接続先=" +
      server + "\r\n局名=" + station + "\r\nスプール上限MB=16\r\n\r\n");
}

// runHeadless in a process of its own: the runner's stop signal and its
// status are the process's.
pid_t station(const std::string& folder, const std::string& file, long cycles) {
  // Each station is forked into its own process, so the runner's stop signal and exit status
  // belong to that child alone. The child writes its output to out.txt and err.txt in its folder
  // and ends with ::_exit, so it never returns into the test body.
  const pid_t pid = ::fork();
  if (pid == 0) {
    vantor::HeadlessOptions o;
    o.file = file;
    o.cycles = cycles;
    std::ofstream out(folder + "/out.txt"), err(folder + "/err.txt");
    ::_exit(vantor::runHeadless(o, folder, out, err));
  }
  // Only the parent gets here; the caller must reap the child with exitStatus.
  return pid;
}

int exitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that did not exit normally, for example one killed by a signal, gives -1, so it can
  // never match the expected 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// If the file cannot be opened, nothing is copied and the result is an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Two stations with different station names and first items run against one server for 10 cycles
// each.
TEST(HistorianStations, TwoHeadlessStationsWriteIntoOneDatabase) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir a, b;
  ASSERT_TRUE(vantor::writeBytesAtomic(a.file("a.pnm"), settingsFile(server.conninfo(), "局A", "温度")));
  ASSERT_TRUE(vantor::writeBytesAtomic(b.file("b.pnm"), settingsFile(server.conninfo(), "局B", "圧力")));
  // Both children are forked before either is waited on, so the two stations write at the same
  // time.
  const pid_t pa = station(a.path(), a.file("a.pnm"), 10), pb = station(b.path(), b.file("b.pnm"), 10);
  EXPECT_EQ(exitStatus(pa), 0) << slurp(a.file("err.txt"));
  EXPECT_EQ(exitStatus(pb), 0) << slurp(b.file("err.txt"));

  // Every due measurement once, each station under its own name.
  auto rows = server.query(
      "SELECT station, item, count(*), min(value), min(text) FROM vantor_history GROUP BY 1, 2 ORDER BY 1, 2");
  // Each station has 10 rows per item, one per cycle. The numeric item has an empty text column
  // and the text item an empty value column.
  const std::vector<std::vector<std::string>> expected = {{"局A", "温度", "10", "21", ""},
                                                          {"局A", "状態", "10", "", "運転"},
                                                          {"局B", "圧力", "10", "21", ""},
                                                          {"局B", "状態", "10", "", "運転"}};
  EXPECT_EQ(rows, expected);
  vantor::historian::HistorianReader reader(server.conninfo(), 10'000);
  std::vector<vantor::historian::Series> series;
  ASSERT_TRUE(reader.series(series)) << reader.error();
  // 2 stations times 2 items gives the 4 series.
  EXPECT_EQ(series.size(), 4u);
  EXPECT_EQ(slurp(a.file("err.txt")), "");
}

TEST(HistorianStations, AnOutageIsSaidOnceAndTheSpoolGoesOutAtTheNextStart) {
  PgServer server;
  REQUIRE_SERVER(server);
  // The server is stopped before the station starts, so every measurement has to go into the
  // spool.
  ASSERT_TRUE(server.stop());
  TempDir a;
  ASSERT_TRUE(vantor::writeBytesAtomic(a.file("a.pnm"), settingsFile(server.conninfo(), "局A", "温度")));
  // The station still exits with 0 when the historian cannot be reached.
  EXPECT_EQ(exitStatus(station(a.path(), a.file("a.pnm"), 10)), 0);
  const std::string err = slurp(a.file("err.txt"));
  // Said once, however many measurements waited; and at the end, what is left.
  const std::string head = "Vantor: ヒストリアン未接続: 送信待ち ";
  ASSERT_NE(err.find(head), std::string::npos) << err;
  // A second search, starting one past the first match, must find nothing, so the outage is
  // reported only once.
  EXPECT_EQ(err.find(head, err.find(head) + 1), std::string::npos) << err;
  // 20 is 10 cycles times 2 items, all of them still spooled.
  EXPECT_NE(err.find("Vantor: 20 values wait in the historian's spool"), std::string::npos) << err;
  const std::string events = vantor::fromCp932(slurp(a.file("Vantor.log")));
  EXPECT_NE(events.find(":ヒストリアン未接続: 送信待ち "), std::string::npos) << events;

  // The next start sends what waited, then its own measurements.
  ASSERT_TRUE(server.start());
  // The second run has 5 cycles: the 20 spooled values plus 5 times 2 new ones gives the 30 below.
  EXPECT_EQ(exitStatus(station(a.path(), a.file("a.pnm"), 5)), 0) << slurp(a.file("err.txt"));
  EXPECT_EQ(count(server), 30);
}
