// A 20 MB attachment sent over smtps:// with a login by libpostwick, against
// libcurl sending the same message over smtps:// with the same login to the
// same local TLS sink, alternating in the same run (see mail_bench.h for
// what each side does and how it is checked). The sink's certificate is made
// at start by the openssl command.
//
//   taskset -c 1 build/bin/bench_mailtls
//     prints both medians and the median of the ratio per repetition
#include "mail_bench.h"

namespace {

using namespace vantor::bench::mail;

Fixture& fixture() {
  static Fixture f(true);
  return f;
}
Results results;

void BM_Smtps20MB_vs_curl(benchmark::State& state) { sendBoth(state, fixture(), results); }
BENCHMARK(BM_Smtps20MB_vs_curl)
    ->Iterations(1)
    ->Repetitions(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  initialise();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  printSummary("smtps:// with login", results);
  benchmark::Shutdown();
  return 0;
}
