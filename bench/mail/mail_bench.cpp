// Sending a 20 MB attachment through libpostwick against libcurl sending the
// same message to the same local SMTP sink, alternating in the same run (see
// mail_bench.h for what each side does and how it is checked); and
// Postwick's base64 lines against the baseline's encoder.
//
//   taskset -c 1 build/bin/bench_mail
//     prints both medians and the median of the ratio per repetition, and
//     the two encoders' medians and ratio
#include <cstdint>
#include <random>

#include "codec/base64.h"
#include "mail_bench.h"
#include "median_reporter.h"

namespace {

using namespace vantor::bench::mail;

Fixture& fixture() {
  static Fixture f(false);
  return f;
}
Results results;

void BM_Attachment20MB_vs_curl(benchmark::State& state) { sendBoth(state, fixture(), results); }
BENCHMARK(BM_Attachment20MB_vs_curl)
    ->Iterations(1)
    ->Repetitions(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

const std::string& randomBytes() {
  static const std::string data = [] {
    std::string d(kAttachment, '\0');
    std::mt19937 rng(1);
    for (auto& c : d) c = static_cast<char>(rng());
    return d;
  }();
  return data;
}

// Postwick's base64 lines against the baseline's plain table encoder, on the
// same bytes into a buffer reserved beforehand.
template <bool Postwick>
void BM_Base64Lines(benchmark::State& state) {
  const std::string& data = randomBytes();
  std::string out;
  out.reserve(kAttachment * 4 / 3 + kAttachment / 25 + 16);
  for (auto _ : state) {
    out.clear();
    if constexpr (Postwick) postwick::base64AppendLines(out, data.data(), data.size());
    else appendBase64Lines(out, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  std::string other;
  if constexpr (Postwick) appendBase64Lines(other, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  else postwick::base64AppendLines(other, data.data(), data.size());
  if (other != out) state.SkipWithError("the encoders differ");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Base64Lines<true>)
    ->Name("BM_Base64Lines_Postwick")
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Base64Lines<false>)
    ->Name("BM_Base64Lines_plain")
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  initialise();
  if (!vantor::bench::initialiseInterleaved(argc, argv)) return 1;
  vantor::bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printSummary("smtp://", results);
  const auto ours = reporter.medians.find("BM_Base64Lines_Postwick"),
             plain = reporter.medians.find("BM_Base64Lines_plain");
  if (ours != reporter.medians.end() && plain != reporter.medians.end() && plain->second > 0)
    std::printf("base64 lines of 20 MiB: Postwick %.2f ms (%.0f MB/s), plain table encoder %.2f ms; ratio %.2f\n",
                ours->second, kAttachment / 1e3 / ours->second, plain->second, ours->second / plain->second);
  benchmark::Shutdown();
  return 0;
}
