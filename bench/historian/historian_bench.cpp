// The historian against bare libpq, in one run, on a PostgreSQL server of
// its own (fsync on, as a real server; 127.0.0.1):
//
//  throughput  item values stored per second by the sink (push of every
//              measurement, then until the server has committed the last)
//              against a bare COPY of the same rows into the same table
//              (the same COPY text made from the same measurements, the same
//              batches of Config::batchValues values, each its own
//              transaction, the connection made inside the timed part like
//              the sink's). The sink's spool adds one fsync of its own per
//              write: that is the durability it promises.
//  replay      a spool of 1,000,000 values left by an outage, sent when the
//              server is back (sink start until the server has them all),
//              against the bare COPY of the same rows.
//  trend       the reader's first drawing of one item over 10,000,000
//              values (connect, time span, per-column decimation for 1000
//              columns) against the bare aggregate of the same columns
//              (minimum and maximum per column) run by psql.
//
// The server runs on processor 0 (standing for one on another machine),
// the program under taskset -c 1 on processor 1.
// Rounds alternate which side goes first; the table is emptied between
// rounds outside the timed part, where the row counts are checked too.
// Printed: the median of each side and the ratio of the rates.
//
//   taskset -c 1 build/bin/historian_bench [throughput|replay|trend]...
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "copy_text.h"
#include "pg_server.h"
#include "vantor/historian/reader.h"
#include "vantor/historian/sink.h"

using namespace vantor::historian;

namespace {

constexpr std::int64_t kStartUs = 1767225600000000;

double seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "historian_bench: %s\n", why.c_str());
  std::exit(1);
}

std::vector<Measurement> measurements(int count, int items) {
  auto names = std::make_shared<std::vector<std::string>>();
  for (int j = 0; j < items; ++j) names->push_back("item" + std::to_string(j));
  std::vector<Measurement> out(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    out[i].microseconds = kStartUs + std::int64_t(i) * 1000;
    out[i].items = names;
    for (int j = 0; j < items; ++j) out[i].values.push_back(std::to_string(i * 0.25 + j));
  }
  return out;
}

// The bare reference: the same COPY text, the same batches, blocking libpq.
void bareCopy(const std::string& conninfo, const std::vector<Measurement>& ms, std::size_t batchValues) {
  PGconn* c = PQconnectdb(conninfo.c_str());
  if (PQstatus(c) != CONNECTION_OK) die(PQerrorMessage(c));
  std::size_t i = 0;
  while (i < ms.size()) {
    std::string text;
    std::size_t values = 0;
    while (i < ms.size() && values < batchValues) {
      values += appendCopyRows(text, "station-a", ms[i].microseconds, *ms[i].items, ms[i].values);
      ++i;
    }
    PGresult* r = PQexec(c, "COPY vantor_history (station, item, time, value, text) FROM STDIN");
    if (PQresultStatus(r) != PGRES_COPY_IN) die(PQresultErrorMessage(r));
    PQclear(r);
    if (PQputCopyData(c, text.data(), static_cast<int>(text.size())) != 1 || PQputCopyEnd(c, nullptr) != 1)
      die(PQerrorMessage(c));
    r = PQgetResult(c);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) die(PQresultErrorMessage(r));
    PQclear(r);
    while ((r = PQgetResult(c))) PQclear(r);
  }
  PQfinish(c);
}

Config configFor(const std::string& server, const std::string& spool) {
  Config c;
  c.server = server;
  c.station = "station-a";
  c.spoolPath = spool;
  c.retryMinMs = 20;
  c.retryMaxMs = 20;
  return c;
}

long long rows(const PgServer& s) {
  auto r = s.query("SELECT count(*) FROM vantor_history");
  return r.empty() ? -1 : std::atoll(r[0][0].c_str());
}

void reset(const PgServer& s, const std::string& spool) {
  std::string error;
  s.query("TRUNCATE vantor_history", &error);
  if (!error.empty()) die(error);
  s.query("CHECKPOINT");
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(spool + suffix, ec);
}

void makeTable(const PgServer& s) {
  // The sink makes it; made here for the bare side of a first round.
  std::string error;
  s.query(
      "CREATE TABLE IF NOT EXISTS vantor_history (station text NOT NULL, item text NOT NULL,"
      " time timestamptz NOT NULL, value double precision, text text, PRIMARY KEY (station, item, time))",
      &error);
  if (!error.empty()) die(error);
}

void report(const char* what, const std::vector<double>& sink, const std::vector<double>& bare, double values,
            const char* sinkName, const char* bareName) {
  const double ms = median(sink), mb = median(bare);
  std::printf("%-11s %-24s %9.3f s  %12.0f values/s\n", what, sinkName, ms, values / ms);
  std::printf("%-11s %-24s %9.3f s  %12.0f values/s\n", what, bareName, mb, values / mb);
  std::printf("%-11s ratio of rates %.3f (sink / bare, medians of %zu rounds)\n\n", what, mb / ms, sink.size());
}

void throughput(const PgServer& server, const std::string& folder) {
  constexpr int kMeasurements = 2000, kItems = 100, kRounds = 5;
  const double values = double(kMeasurements) * kItems;
  const std::string spool = folder + "/throughput.db";
  std::vector<double> sink, bare;
  makeTable(server);
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool sinkSide = (side + round) % 2 == 0;
      reset(server, spool);
      auto ms = measurements(kMeasurements, kItems);
      if (sinkSide) {
        HistorianSink s(configFor(server.conninfo(), spool));
        std::string error;
        sink.push_back(seconds([&] {
          if (!s.start(error)) die(error);
          for (auto& m : ms) s.push(std::move(m));
          if (!s.waitSent(600'000)) die(s.statusText());
        }));
      } else {
        bare.push_back(seconds([&] { bareCopy(server.conninfo(), ms, kBatchValues); }));
      }
      if (rows(server) != kMeasurements * kItems) die("rows missing after a round");
    }
  }
  std::printf("throughput: %d measurements of %d items, COPY batches of %zu values\n", kMeasurements, kItems,
              kBatchValues);
  report("throughput", sink, bare, values, "sink (push..committed)", "bare libpq COPY");
}

void replay(const PgServer& server, const std::string& folder) {
  constexpr int kMeasurements = 10'000, kItems = 100, kRounds = 3;
  const double values = double(kMeasurements) * kItems;
  const std::string spool = folder + "/replay.db";
  std::vector<double> sink, bare;
  makeTable(server);
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      const bool sinkSide = (side + round) % 2 == 0;
      reset(server, spool);
      auto ms = measurements(kMeasurements, kItems);
      if (sinkSide) {
        {
          // The outage: nothing listens at port 1.
          HistorianSink s(configFor("host=127.0.0.1 port=1 user=vantor dbname=postgres", spool));
          std::string error;
          if (!s.start(error)) die(error);
          for (auto& m : ms) s.push(std::move(m));
          if (!s.waitSpooled(600'000)) die("not spooled");
        }
        HistorianSink s(configFor(server.conninfo(), spool));
        std::string error;
        sink.push_back(seconds([&] {
          if (!s.start(error)) die(error);
          if (!s.waitSent(600'000)) die(s.statusText());
        }));
      } else {
        bare.push_back(seconds([&] { bareCopy(server.conninfo(), ms, kBatchValues); }));
      }
      if (rows(server) != kMeasurements * kItems) die("rows missing after a round");
    }
  }
  std::printf("replay: a spool of %d measurements of %d items\n", kMeasurements, kItems);
  report("replay", sink, bare, values, "sink (start..committed)", "bare libpq COPY");
}

void trend(const PgServer& server) {
  constexpr long long kValues = 10'000'000;
  constexpr int kColumns = 1000, kRounds = 3;
  makeTable(server);
  std::string error;
  server.query("TRUNCATE vantor_history");
  // One value a second from the start, a slow wave.
  server.query(
      "INSERT INTO vantor_history (station, item, time, value)"
      " SELECT 'station-a', 'wave', to_timestamp(" +
          std::to_string(kStartUs / 1000000) +
          ") + i * interval '1 second', sin(i / 5000.0) * 100 FROM generate_series(0, " + std::to_string(kValues - 1) +
          ") i",
      &error);
  if (!error.empty()) die(error);
  server.query("VACUUM ANALYZE vantor_history");
  if (rows(server) != kValues) die("trend rows missing");

  const Series s{"station-a", "wave"};
  const std::int64_t from = kStartUs, to = kStartUs + kValues * 1'000'000;
  const std::string bareSql =
      "SELECT least(" + std::to_string(kColumns - 1) + ", floor((date_part('epoch', time) - " +
      std::to_string(from / 1000000) + ") * " + std::to_string(kColumns) + " / " +
      std::to_string((to - from) / 1000000) +
      "))::int AS b, min(value), max(value) FROM vantor_history WHERE station = 'station-a' AND item = 'wave'"
      " AND time >= to_timestamp(" +
      std::to_string(from / 1000000) + ") AND time < to_timestamp(" + std::to_string(to / 1000000) +
      ") GROUP BY 1 ORDER BY 1";
  const std::string psql =
      PgServer::binDir() + "/psql \"" + server.conninfo() + "\" -X -q -A -t -o /dev/null -c \"" + bareSql + "\"";
  std::vector<double> reader, bare;
  std::size_t buckets = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (int side = 0; side < 2; ++side) {
      if ((side + round) % 2 == 0) {
        std::vector<Bucket> out;
        reader.push_back(seconds([&] {
          HistorianReader r(server.conninfo(), 600'000);
          std::int64_t first = 0, last = 0;
          if (!r.span(s, first, last) || !r.decimate(s, from, to, kColumns, out)) die(r.error());
        }));
        buckets = out.size();
      } else {
        bare.push_back(seconds([&] {
          if (std::system(psql.c_str()) != 0) die("psql failed");
        }));
      }
    }
  }
  if (buckets != kColumns) die("columns missing");
  std::printf("trend: one item of %lld values, %d columns\n", kValues, kColumns);
  const double mr = median(reader), mb = median(bare);
  std::printf("trend       reader (connect+span+decimate) %7.3f s\n", mr);
  std::printf("trend       psql bare min/max aggregate   %7.3f s\n", mb);
  std::printf("trend       ratio of times %.3f (reader / psql, medians of %d rounds)\n\n", mr / mb, kRounds);
}

}  // namespace

int main(int argc, char** argv) {
  if (PgServer::binDir().empty()) die("PostgreSQL is not installed");
  std::vector<std::string> what(argv + 1, argv + argc);
  if (what.empty()) what = {"throughput", "replay", "trend"};
  // The server on processor 0 stands for one on another machine.
  PgServer server(PgServer::Options{.durable = true, .cpus = "0"});
  if (!server.ok()) die(server.error());
  char tmpl[] = "/tmp/vantor-historian-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) die("no temporary folder");
  const std::string folder = tmpl;
  for (const auto& w : what) {
    if (w == "throughput") throughput(server, folder);
    else if (w == "replay") replay(server, folder);
    else if (w == "trend") trend(server);
    else die("unknown: " + w);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
