// A station without the rest of the program, for tests that kill it:
//   historian_probe SERVER SPOOL STATION COUNT ITEMS
// pushes COUNT measurements of ITEMS items (measurement i at i ms after
// 2026-01-01, item j valued i*1000+j) as fast as the sink takes them and
// prints, after each one, how many measurements are durable in the spool.
// Then it prints "spooled" once all are, and waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vantor/historian/sink.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: historian_probe SERVER SPOOL STATION COUNT ITEMS\n");
    return 2;
  }
  vantor::historian::Config c;
  c.server = argv[1];
  c.spoolPath = argv[2];
  c.station = argv[3];
  c.batchValues = 500;
  c.retryMinMs = 50;
  c.retryMaxMs = 200;
  c.connectTimeoutMs = 2000;
  const long count = std::atol(argv[4]), items = std::atol(argv[5]);
  auto names = std::make_shared<std::vector<std::string>>();
  for (long j = 0; j < items; ++j) names->push_back("item" + std::to_string(j));
  vantor::historian::HistorianSink sink(c);
  std::string error;
  if (!sink.start(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  constexpr std::int64_t kStart = 1767225600000000;  // 2026-01-01 00:00 UTC
  for (long i = 0; i < count; ++i) {
    vantor::historian::Measurement m;
    m.microseconds = kStart + i * 1000;
    m.items = names;
    for (long j = 0; j < items; ++j) m.values.push_back(std::to_string(i * 1000 + j));
    sink.push(std::move(m));
    std::printf("%lld\n", static_cast<long long>(sink.status().spooled));
    std::fflush(stdout);
  }
  sink.waitSpooled(60'000);
  std::printf("%lld\nspooled\n", static_cast<long long>(sink.status().spooled));
  std::fflush(stdout);
  for (;;) ::pause();
}
