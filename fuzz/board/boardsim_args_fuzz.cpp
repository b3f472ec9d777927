// The board simulator's command line and source file parsers on any input:
// the input is split at NUL bytes into arguments; "--config" loads the whole
// input as a source file. Every accepted source is sampled.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  std::string::size_type start = 0;
  for (;;) {
    const auto nul = text.find('\0', start);
    args.push_back(text.substr(start, nul - start));
    if (nul == std::string::npos) break;
    start = nul + 1;
  }

  auto load = [&](const std::string&, std::string& out) {
    out = text;
    return true;
  };
  boardsim::Config config;
  std::string error;
  const bool ok = boardsim::parseArgs(args, config, error, load);

  boardsim::Config fromFile;
  const bool fileOk = boardsim::parseSourceFile(text, fromFile, error);

  std::string host;
  int port = 0;
  boardsim::parseListen(text, host, port, error);

  std::mt19937 rng(1);
  for (const auto* c : {ok ? &config : nullptr, fileOk ? &fromFile : nullptr}) {
    if (!c) continue;
    for (const auto& s : c->sources) {
      double state = std::numeric_limits<double>::quiet_NaN();
      for (double t : {0.0, 0.5, 1e9}) boardsim::sample(s, t, state, rng);
    }
  }
  return 0;
}
