// The update check over any command line and any answers of dpkg-query,
// apt-cache and dpkg: input = argument NUL dpkg-query output NUL apt-cache
// output NUL compare result. Must not crash, and must only ask questions.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "update_check.h"

using namespace vantor::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (parts.size() < 3) {
    const std::size_t nul = input.find('\0', from);
    if (nul == std::string::npos) break;
    parts.push_back(input.substr(from, nul - from));
    from = nul + 1;
  }
  parts.push_back(input.substr(std::min(from, input.size())));
  parts.resize(4);
  std::string error;
  const auto parsed = parseRequest(parts[0], &error);
  const Request request = parsed ? *parsed : Request{"vantor", "1.0.0.0"};
  auto run = [&](const std::vector<std::string>& argv) -> CommandResult {
    if (argv.empty()) std::abort();
    if (argv[0] == "dpkg-query") return {true, 0, parts[1], ""};
    if (argv[0] == "apt-cache") return {true, 0, parts[2], ""};
    if (argv[0] == "dpkg" && argv.size() == 5 && argv[1] == "--compare-versions")
      return {true, parts[3].empty() ? 1 : (parts[3][0] & 1), "", ""};
    std::abort();  // anything but a question
  };
  const Result result = check(request, "/usr/bin/vantor", run);
  (void)answerText(request, result);
  return 0;
}
