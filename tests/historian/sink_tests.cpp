// The sink against a real PostgreSQL: every value stored once, in order,
// through outages, restarts, kills, refusals and the spool's limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "historian_fixture.h"
#include "scoped_env.h"
#include "vantor/historian/schema.h"

using namespace historian_test;
using vantor::historian::HistorianSink;

namespace {

// Rows whose transaction came before that of an earlier measurement.
long long outOfOrder(const PgServer& server, const std::string& item) {
  // xmin is the id of the transaction that wrote the row. A row whose id is below that of the row
  // just before it in time was stored before an earlier measurement.
  auto rows = server.query(
      "SELECT count(*) FROM (SELECT xmin::text::bigint AS x, lag(xmin::text::bigint) OVER (ORDER BY time) AS px"
      " FROM vantor_history WHERE item = '" +
      item + "') s WHERE x < px");
  return rows.empty() ? -1 : std::atoll(rows[0][0].c_str());
}

// Measurements stored only in part.
long long partial(const PgServer& server, int items) {
  // A (station, time) pair with fewer or more rows than items means a measurement only partly
  // stored.
  auto rows =
      server.query("SELECT count(*) FROM (SELECT time FROM vantor_history GROUP BY station, time HAVING count(*) <> " +
                   std::to_string(items) + ") s");
  return rows.empty() ? -1 : std::atoll(rows[0][0].c_str());
}

// historian_probe in a process of its own, its standard output read by line.
class Probe {
 public:
  Probe(const std::string& server, const std::string& spool, long count, int items) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    // The child's standard output becomes the pipe, and it runs the probe for station-a. If exec
    // fails, it exits with 127.
    if (pid_ == 0) {
      ::dup2(fds[1], 1);
      ::close(fds[0]);
      ::close(fds[1]);
      const std::string n = std::to_string(count), k = std::to_string(items);
      ::execl(HISTORIAN_PROBE, HISTORIAN_PROBE, server.c_str(), spool.c_str(), "station-a", n.c_str(), k.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent keeps the read end only, so reads see end of file once the child is gone.
    out_ = ::fdopen(fds[0], "r");
  }
  ~Probe() {
    kill();
    if (out_) std::fclose(out_);
  }
  // The next line, without its end; empty at the end of the output.
  std::string line() {
    char buf[256];
    // Lines longer than 255 characters come back in pieces. The probe prints only numbers and
    // "spooled".
    if (!out_ || !std::fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void kill() {
    // SIGKILL, then waitpid to reap the child. pid_ is reset so a second kill does nothing.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace

TEST(HistorianSink, StoresEveryValueOnceAlsoWhenSentTwice) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir dir;
  auto names = itemNames(100);
  {
    HistorianSink sink(testConfig(server.conninfo(), dir.file("a.db")));
    std::string error;
    ASSERT_TRUE(sink.start(error)) << error;
    // 30 measurements × 100 items = 3000 values.
    for (int i = 0; i < 30; ++i) sink.push(measurement(i, names));
    ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
    EXPECT_EQ(sink.status().sent, 3000);
  }
  EXPECT_EQ(count(server), 3000);
  // Another spool sends measurements 20..39 again, as after a lost answer:
  // the ten stored already stay once, the new ones are added.
  {
    HistorianSink sink(testConfig(server.conninfo(), dir.file("b.db")));
    std::string error;
    ASSERT_TRUE(sink.start(error)) << error;
    // Measurements 20 to 29 overlap the first run and 30 to 39 are new: 3000 + 1000 = 4000 rows.
    for (int i = 20; i < 40; ++i) sink.push(measurement(i, names));
    ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
    EXPECT_FALSE(sink.status().outage) << sink.status().problem;
  }
  EXPECT_EQ(count(server), 4000);
  EXPECT_EQ(partial(server, 100), 0);
  auto v =
      server.query("SELECT value FROM vantor_history WHERE item = 'item7' AND time = '2026-01-01 00:00:00.025+00'");
  ASSERT_EQ(v.size(), 1u);
  // Measurement 25 is at .025 s; item 7 holds 25007.
  EXPECT_EQ(v[0][0], "25007");
}

TEST(HistorianSink, StoresNumbersAsValuesAndEverythingElseAsText) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir dir;
  struct Case {
    std::string item, given, value, text;
  };
  // Only a plain number becomes a value; "1e3" is stored as 1000. NaN and a number with a leading
  // blank stay text. In the last case the NUL becomes a space and the invalid byte the UTF-8
  // replacement character.
  const std::vector<Case> cases = {
      {"number", "12.5", "12.5", "NULL"},
      {"negative", "-3", "-3", "NULL"},
      {"exponent", "1e3", "1000", "NULL"},
      {"word", "abc", "NULL", "abc"},
      {"empty", "", "NULL", ""},
      {"not a number", "NaN", "NULL", "NaN"},
      {"blank around", " 7", "NULL", " 7"},
      {"escapes", "a\tb\\c\nd\re", "NULL", "a\tb\\c\nd\re"},
      {"温度\t名", "二十度", "NULL", "二十度"},
      {"nul and bad bytes", std::string("x\0y\xff", 4), "NULL", "x y\xEF\xBF\xBD"},
  };
  auto names = std::make_shared<std::vector<std::string>>();
  vantor::historian::Measurement m;
  m.microseconds = kStartUs + 123'000;  // .123 s
  for (const auto& c : cases) {
    names->push_back(c.item);
    m.values.push_back(c.given);
  }
  m.items = names;
  // A station name with a blank and non-ASCII letters, also used to select its rows.
  HistorianSink sink(testConfig(server.conninfo(), dir.file("s.db"), "局 1"));
  std::string error;
  ASSERT_TRUE(sink.start(error)) << error;
  sink.push(std::move(m));
  ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
  auto rows = server.query(
      "SELECT item, coalesce(value::text, 'NULL'), coalesce(text, 'NULL'),"
      " to_char(time AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS') FROM vantor_history WHERE station = '局 1'");
  ASSERT_EQ(rows.size(), cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    bool found = false;
    for (const auto& r : rows)
      if (r[0] == c.item) {
        found = true;
        EXPECT_EQ(r[1], c.value);
        EXPECT_EQ(r[2], c.text);
        EXPECT_EQ(r[3], "2026-01-01 00:00:00.123");
      }
    EXPECT_TRUE(found);
  }
}

TEST(HistorianSink, ServerStoppedAndStartedAgainLosesNothingAndKeepsOrder) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir dir;
  auto names = itemNames(20);
  HistorianSink sink(testConfig(server.conninfo(), dir.file("s.db")));
  std::string error;
  ASSERT_TRUE(sink.start(error)) << error;
  std::int64_t next = 0;
  auto pushSome = [&](int n) {
    for (int k = 0; k < n; ++k, ++next) {
      sink.push(measurement(next, names));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // Each round pushes 200 measurements, around a fast stop and then an immediate one.
  for (bool immediate : {false, true}) {
    SCOPED_TRACE(immediate ? "immediate stop" : "fast stop");
    pushSome(100);
    ASSERT_TRUE(server.stop(immediate)) << server.error();
    pushSome(50);
    // 50 measurements after the stop, the sink should report an outage, and 50 more are pushed
    // while it lasts.
    ASSERT_TRUE(eventually([&] { return sink.status().outage; })) << sink.statusText();
    pushSome(50);
    const std::string text = sink.statusText();
    EXPECT_EQ(text.rfind("ヒストリアン未接続: 送信待ち ", 0), 0u) << text;
    EXPECT_GT(sink.status().waiting, 0);
    ASSERT_TRUE(server.start()) << server.error();
    ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
    EXPECT_EQ(sink.statusText(), "");
  }
  // 400 measurements × 20 items, none of them partial or stored out of order.
  EXPECT_EQ(count(server), next * 20);
  EXPECT_EQ(partial(server, 20), 0);
  EXPECT_EQ(outOfOrder(server, "item0"), 0);
}

TEST(HistorianSink, KilledDuringAnOutageSendsItsSpoolAfterTheRestart) {
  PgServer server;
  REQUIRE_SERVER(server);
  // The server is stopped first, so the probe can only spool.
  ASSERT_TRUE(server.stop());
  TempDir dir;
  const std::string spool = dir.file("s.db");
  {
    // 300 measurements × 10 items, all reported spooled before the probe is killed, give the 3000
    // values waiting after the restart.
    Probe probe(server.conninfo(), spool, 300, 10);
    std::string line;
    while ((line = probe.line()) != "spooled") ASSERT_FALSE(line.empty()) << "the probe ended early";
    probe.kill();
  }
  ASSERT_TRUE(server.start());
  HistorianSink sink(testConfig(server.conninfo(), spool));
  std::string error;
  ASSERT_TRUE(sink.start(error)) << error;
  EXPECT_EQ(sink.status().waiting, 3000);
  ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
  EXPECT_EQ(count(server), 3000);
  EXPECT_EQ(outOfOrder(server, "item0"), 0);
}

TEST(HistorianSink, KilledWhileSendingKeepsEveryMeasurementItHadSpooled) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir dir;
  const std::string spool = dir.file("s.db");
  long long durable = 0;
  {
    Probe probe(server.conninfo(), spool, 5000, 20);
    // Reads the probe's durable counts until at least 400, the end of its output, or "spooled".
    for (std::string line; durable < 400 && !(line = probe.line()).empty() && line != "spooled";)
      durable = std::atoll(line.c_str());
    probe.kill();
  }
  ASSERT_GE(durable, 400);
  HistorianSink sink(testConfig(server.conninfo(), spool));
  std::string error;
  ASSERT_TRUE(sink.start(error)) << error;
  ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
  // Every measurement said to be spooled is there, each whole and once;
  // those after it that made it are the next ones, without a gap.
  auto r = server.query("SELECT count(DISTINCT time), max(time) - min(time) FROM vantor_history");
  ASSERT_EQ(r.size(), 1u);
  const long long stored = std::atoll(r[0][0].c_str());
  // Every measurement reported durable is stored whole, and so is anything after it that made it
  // out.
  EXPECT_GE(stored, durable);
  // Measurements below the durable count are those before that many ms past kStartUs, 20 items
  // each.
  EXPECT_EQ(
      count(server, "time < timestamptz '2026-01-01 00:00:00+00' + " + std::to_string(durable) + " * interval '1 ms'"),
      durable * 20);
  EXPECT_EQ(count(server), stored * 20);
  EXPECT_EQ(partial(server, 20), 0);
  auto gap =
      server.query("SELECT (max(time) - min(time)) = (count(DISTINCT time) - 1) * interval '1 ms' FROM vantor_history");
  EXPECT_EQ(gap[0][0], "t");
}

TEST(HistorianSink, WrongPasswordIsSaidWithoutAnyPassword) {
  PgServer server(PgServer::Options{.password = true});
  REQUIRE_SERVER(server);
  TempDir dir;
  const std::string wrong = "Wrong-pw-4417";
  auto names = itemNames(5);

  // A password in the connection string is refused before anything is sent.
  for (const std::string& given :
       {server.conninfo() + " password=" + wrong,
        "postgresql://vantor:" + wrong + "@127.0.0.1:" + std::to_string(server.port()) + "/postgres"}) {
    // Both the keyword form and the URI form with a password are refused by start() itself.
    HistorianSink sink(testConfig(given, dir.file("p.db")));
    std::string error;
    EXPECT_FALSE(sink.start(error));
    EXPECT_EQ(error, vantor::historian::kPasswordInServerMessage);
    EXPECT_EQ(error.find(wrong), std::string::npos);
  }
  {
    // With the password file pointed at nothing, the wrong PGPASSWORD is the one libpq uses.
    ScopedEnv file("PGPASSFILE", "/nonexistent/pgpass");
    ScopedEnv password("PGPASSWORD", wrong);
    HistorianSink sink(testConfig(server.conninfo(), dir.file("w.db")));
    std::string error;
    ASSERT_TRUE(sink.start(error)) << error;
    sink.push(measurement(0, names));
    ASSERT_TRUE(eventually([&] { return sink.status().outage; }));
    const auto s = sink.status();
    EXPECT_NE(s.problem.find("password authentication failed"), std::string::npos) << s.problem;
    for (const std::string& text : {s.problem, sink.statusText()}) {
      EXPECT_EQ(text.find(wrong), std::string::npos) << text;
      EXPECT_EQ(text.find(PgServer::kPassword), std::string::npos) << text;
    }
    // The one measurement's 5 values wait in the spool.
    EXPECT_EQ(s.waiting, 5);
  }
  // The right one from a password file that only its owner reads: the
  // values that waited go out.
  const std::string pgpass = dir.file("pgpass");
  // libpq ignores a password file that others can read, hence mode 0600.
  std::ofstream(pgpass) << "127.0.0.1:" << server.port() << ":*:vantor:" << PgServer::kPassword << "\n";
  ::chmod(pgpass.c_str(), 0600);
  ScopedEnv file("PGPASSFILE", pgpass);
  // PGPASSWORD is unset, so the right password comes from the file and is never in the connection
  // string.
  ScopedEnv password("PGPASSWORD", std::nullopt);
  HistorianSink sink(testConfig(server.conninfo(), dir.file("w.db")));
  std::string error;
  ASSERT_TRUE(sink.start(error)) << error;
  ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
  EXPECT_EQ(count(server), 5);
}

TEST(HistorianSink, TlsWithVerifyFullRefusesAnotherHostName) {
  PgServer server(PgServer::Options{.tls = true});
  REQUIRE_SERVER(server);
  TempDir dir;
  auto names = itemNames(5);
  // hostaddr picks the address, so the host name is used only to check the certificate under
  // verify-full.
  const std::string tls = " hostaddr=127.0.0.1 port=" + std::to_string(server.port()) +
                          " user=vantor dbname=postgres sslmode=verify-full sslrootcert=" + server.certificate();
  {
    // A host name the certificate does not name fails, and the sink reports it as an outage.
    HistorianSink sink(testConfig("host=wrong-name.invalid" + tls, dir.file("w.db")));
    std::string error;
    ASSERT_TRUE(sink.start(error)) << error;
    sink.push(measurement(0, names));
    ASSERT_TRUE(eventually([&] { return sink.status().outage; }));
    EXPECT_NE(sink.status().problem.find("does not match host name"), std::string::npos) << sink.status().problem;
  }
  HistorianSink sink(testConfig("host=localhost" + tls, dir.file("r.db")));
  std::string error;
  ASSERT_TRUE(sink.start(error)) << error;
  sink.push(measurement(1, names));
  ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
  EXPECT_EQ(count(server), 5);
  // A single connection named vantor is open and uses TLS.
  auto ssl = server.query(
      "SELECT count(*) FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid) WHERE a.application_name = 'vantor'"
      " AND s.ssl");
  ASSERT_EQ(ssl.size(), 1u);
  EXPECT_EQ(ssl[0][0], "1");
}

TEST(HistorianSink, TableOfAnotherShapeIsRefusedAndValuesWait) {
  // An integer value column, a table without the primary key, and an unrelated table.
  const std::vector<std::string> shapes = {
      "CREATE TABLE vantor_history (station text, item text, time timestamptz, value integer, text text,"
      " PRIMARY KEY (station, item, time))",
      "CREATE TABLE vantor_history (station text, item text, time timestamptz, value double precision, text text)",
      "CREATE TABLE vantor_history (a int)",
  };
  PgServer server;
  REQUIRE_SERVER(server);
  auto names = itemNames(5);
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape);
    TempDir dir;
    std::string error;
    // Each shape starts from a fresh table.
    server.query("DROP TABLE IF EXISTS vantor_history", &error);
    server.query(shape, &error);
    ASSERT_EQ(error, "");
    HistorianSink sink(testConfig(server.conninfo(), dir.file("s.db")));
    ASSERT_TRUE(sink.start(error)) << error;
    sink.push(measurement(0, names));
    ASSERT_TRUE(eventually([&] { return sink.status().outage; }));
    EXPECT_EQ(sink.status().problem, vantor::historian::kShapeRefusedMessage);
    // Nothing is written; the measurement's 5 values keep waiting.
    EXPECT_EQ(sink.status().waiting, 5);
  }
}

TEST(HistorianSink, SpoolLimitKeepsTheOldestAndSaysSo) {
  PgServer server;
  REQUIRE_SERVER(server);
  TempDir dir;
  auto names = itemNames(10);
  // Room for three measurements and half of the fourth.
  std::size_t room = 0;
  for (int i = 0; i < 4; ++i) {
    std::string packed;
    for (const auto& v : measurement(i, names).values) vantor::historian::appendPacked(packed, v);
    // Packed sizes of measurements 0 to 2, plus half of measurement 3's.
    room += i < 3 ? packed.size() : packed.size() / 2;
  }
  // deadServer keeps every value in the spool.
  Config c = testConfig(deadServer(), dir.file("s.db"));
  c.spoolLimitBytes = room;
  {
    HistorianSink sink(c);
    std::string error;
    ASSERT_TRUE(sink.start(error)) << error;
    for (int i = 0; i < 10; ++i) sink.push(measurement(i, names));
    ASSERT_TRUE(sink.waitSpooled(60'000));
    const auto s = sink.status();
    EXPECT_TRUE(s.spoolFull);
    // The spool keeps the first three measurements (30 values) and drops the other seven (70).
    EXPECT_EQ(s.dropped, 70);
    EXPECT_EQ(s.waiting, 30);
    EXPECT_NE(sink.statusText().find("上限"), std::string::npos) << sink.statusText();
  }
  c.server = server.conninfo();
  HistorianSink sink(c);
  std::string error;
  ASSERT_TRUE(sink.start(error)) << error;
  ASSERT_TRUE(sink.waitSent(60'000)) << sink.statusText();
  EXPECT_EQ(count(server), 30);
  // Only measurements 0 to 2, the oldest, reach the server.
  EXPECT_EQ(count(server, "time < '2026-01-01 00:00:00.003+00'"), 30);
}
