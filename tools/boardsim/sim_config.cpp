/*
 * Turns boardsim arguments and source files into a Config, and turns a Source and a time into a
 * register value. parseArgs handles options in order: --listen goes to parseListen, and --source
 * goes to parseSourceAssignment. --config goes to the caller's loader and then parseSourceFile,
 * which runs parseSourceAssignment on each line. Every parser returns false with a message in
 * error, and checks the address for loopback only after all options are read. sample keeps a
 * random walk's state in a double the caller owns.
 */
#include "sim_config.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace boardsim {

namespace {

constexpr double kMaxLevel = 65535.0;  // a register holds 16 bits
// The --delay-ms cap: 600000 ms is ten minutes.
constexpr long kMaxDelayMs = 600000;

// Strips space, tab, CR and LF from both ends. Text made only of these becomes empty.
std::string trim(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

// Skips one leading '+', which from_chars does not accept. The whole trimmed text must be used,
// and the result must be finite, so "1e999", "nan" and "inf" fail.
bool toDouble(const std::string& text, double& out) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  const char* first = t.data();
  if (*first == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size() && std::isfinite(out);
}

// No '+' is allowed, and lo and hi are inclusive.
bool toLong(const std::string& text, long lo, long hi, long& out) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && ptr == t.data() + t.size() && out >= lo && out <= hi;
}

std::vector<std::string> splitComma(const std::string& s) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto comma = s.find(',', start);
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

bool level(double v) { return v >= 0 && v <= kMaxLevel; }

}  // namespace

// Channel 0 swings 512±400 over 10 s, so between 112 and 912. Channel 1 climbs from 0 to 1023
// every 20 s. Channel 2 walks from 512 in steps of up to 8 within 0..1023.
std::array<Source, kRegisters> Config::defaultSources() {
  std::array<Source, kRegisters> s{};
  s[0] = {SourceKind::Sine, {512, 400, 10, 0}};
  s[1] = {SourceKind::Ramp, {0, 1023, 20, 0}};
  s[2] = {SourceKind::Walk, {512, 8, 0, 1023}};
  s[3] = {SourceKind::Constant, {512, 0, 0, 0}};
  s[4] = {SourceKind::Constant, {0, 0, 0, 0}};
  s[5] = {SourceKind::Constant, {51, 0, 0, 0}};  // 24.9 degrees
  return s;
}

// Accepts KIND:P1,P2,... with the counts checked below. source is written only on success.
bool parseSource(const std::string& sourceText, Source& source, std::string& error) {
  const std::string text = trim(sourceText);
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    error = "source needs KIND:PARAMETERS: " + text;
    return false;
  }
  const std::string kind = trim(text.substr(0, colon));
  const auto parts = splitComma(text.substr(colon + 1));
  std::vector<double> v;
  for (const auto& part : parts) {
    double d = 0;
    if (!toDouble(part, d)) {
      error = "not a number in source: " + text;
      return false;
    }
    v.push_back(d);
  }
  Source s;
  auto count = [&](std::size_t lo, std::size_t hi) {
    if (v.size() >= lo && v.size() <= hi) return true;
    error = "wrong number of parameters: " + text;
    return false;
  };
  if (kind == "const") {
    if (!count(1, 1)) return false;
    if (!level(v[0])) {
      error = "value must be 0..65535: " + text;
      return false;
    }
    s = {SourceKind::Constant, {v[0], 0, 0, 0}};
  } else if (kind == "sine" || kind == "ramp") {
    if (!count(3, 3)) return false;
    // A period above 0 keeps sample from dividing by zero.
    if (v[2] <= 0) {
      error = "period must be above 0 seconds: " + text;
      return false;
    }
    if (kind == "sine") {
      // Middle and amplitude are checked separately, so the wave can pass 0 or 65535. sample
      // clamps such peaks.
      if (!level(v[0]) || v[1] < 0 || v[1] > kMaxLevel) {
        error = "middle must be 0..65535 and amplitude 0..65535: " + text;
        return false;
      }
      s = {SourceKind::Sine, {v[0], v[1], v[2], 0}};
    } else {
      // The ends may come in either order: FROM above TO gives a falling saw tooth.
      if (!level(v[0]) || !level(v[1])) {
        error = "ramp ends must be 0..65535: " + text;
        return false;
      }
      s = {SourceKind::Ramp, {v[0], v[1], v[2], 0}};
    }
  } else if (kind == "walk") {
    if (!count(2, 4)) return false;
    // MIN and MAX default to 0 and 1023, so "walk:512,8" gives {512, 8, 0, 1023}. START need not
    // lie between MIN and MAX, because the first step is clamped.
    const double lo = v.size() > 2 ? v[2] : 0;
    const double hi = v.size() > 3 ? v[3] : 1023;
    if (!level(v[0]) || !level(lo) || !level(hi) || lo > hi || v[1] < 0 || v[1] > kMaxLevel) {
      error = "walk needs START,STEP[,MIN,MAX] with 0 <= MIN <= MAX <= 65535: " + text;
      return false;
    }
    s = {SourceKind::Walk, {v[0], v[1], lo, hi}};
  } else {
    error = "unknown source kind (const, sine, ramp, walk): " + kind;
    return false;
  }
  source = s;
  return true;
}

bool parseSourceAssignment(const std::string& text, Config& config, std::string& error) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) {
    error = "expected CHANNEL=SOURCE: " + trim(text);
    return false;
  }
  long ch = -1;
  // Channel 4 is refused because answer always serves register 4 as 0.
  if (!toLong(text.substr(0, eq), 0, 5, ch) || ch == 4) {
    error = "channel must be 0, 1, 2, 3 or 5: " + trim(text.substr(0, eq));
    return false;
  }
  Source s;
  if (!parseSource(text.substr(eq + 1), s, error)) return false;
  // A later assignment to the same channel replaces an earlier one, so --source and --config apply
  // in command-line order.
  config.sources[static_cast<std::size_t>(ch)] = s;
  return true;
}

// Lines count from 1. Blank lines and lines whose first character after trimming is '#' are
// skipped. The loop runs while start <= size so that a last line without a newline is still read.
// For "0=const:1\n" (size 10), start reaches 10, an empty line is skipped, and start becomes 11.
bool parseSourceFile(const std::string& text, Config& config, std::string& error) {
  std::string::size_type start = 0;
  for (int lineNo = 1; start <= text.size(); ++lineNo) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::string why;
    if (!parseSourceAssignment(line, config, why)) {
      // parseArgs then puts the file name in front, giving "FILE: line N: ...".
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  return true;
}

// "[ADDR]:PORT" is for IPv6. Otherwise exactly one colon is allowed, so an unbracketed IPv6
// address is refused. For example, "[::1]:0" gives host ::1 and port 0. Only numeric addresses
// pass; names are not resolved.
bool parseListen(const std::string& textIn, std::string& host, int& port, std::string& error) {
  const std::string text = trim(textIn);
  std::string h;
  std::string p;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "expected [ADDRESS]:PORT: " + text;
      return false;
    }
    h = text.substr(1, close - 1);
    p = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) {
      error = "expected ADDRESS:PORT: " + text;
      return false;
    }
    h = text.substr(0, colon);
    p = text.substr(colon + 1);
  }
  // An in6_addr is large enough to hold either family's result.
  in6_addr buf{};
  if (inet_pton(AF_INET, h.c_str(), &buf) != 1 && inet_pton(AF_INET6, h.c_str(), &buf) != 1) {
    error = "not a numeric address: " + h;
    return false;
  }
  long n = 0;
  if (!toLong(p, 0, 65535, n)) {
    error = "port must be 0..65535: " + p;
    return false;
  }
  host = h;
  port = static_cast<int>(n);
  return true;
}

bool isLoopback(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// Options apply in order, and later ones override earlier ones, including --listen against --port.
// --help only sets a flag, so later arguments are still checked. The loopback check runs after the
// loop on the final host.
bool parseArgs(const std::vector<std::string>& args, Config& config, std::string& error, const FileLoader& load) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as this option's value and moves i past it.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "missing value after " + a;
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    long n = 0;
    if (a == "-h" || a == "--help") {
      config.help = true;
    } else if (a == "--listen") {
      if (!value(v) || !parseListen(v, config.host, config.port, error)) return false;
    } else if (a == "--port") {
      if (!value(v)) return false;
      if (!toLong(v, 0, 65535, n)) {
        error = "port must be 0..65535: " + v;
        return false;
      }
      config.port = static_cast<int>(n);
    } else if (a == "--allow-non-loopback") {
      config.allowNonLoopback = true;
    } else if (a == "--source" || a == "-s") {
      if (!value(v) || !parseSourceAssignment(v, config, error)) return false;
    } else if (a == "--config") {
      if (!value(v)) return false;
      std::string text;
      // An empty FileLoader is treated the same as a file that cannot be read.
      if (!load || !load(v, text)) {
        error = "cannot read source file: " + v;
        return false;
      }
      if (!parseSourceFile(text, config, error)) {
        error = v + ": " + error;
        return false;
      }
    } else if (a == "--refuse") {
      config.refuse = true;
    } else if (a == "--delay-ms") {
      if (!value(v)) return false;
      if (!toLong(v, 0, kMaxDelayMs, n)) {
        error = "delay must be 0..600000 ms: " + v;
        return false;
      }
      config.delayMs = static_cast<int>(n);
    } else if (a == "--no-answer") {
      config.noAnswer = true;
    } else if (a == "--drop-after") {
      if (!value(v)) return false;
      if (!toLong(v, 0, 1000000000L, n)) {
        error = "drop count must be 0 or more: " + v;
        return false;
      }
      config.dropAfter = n;
    } else if (a == "--seed") {
      if (!value(v)) return false;
      if (!toLong(v, 0, 4294967295L, n)) {
        error = "seed must be 0..4294967295: " + v;
        return false;
      }
      config.seed = static_cast<std::uint32_t>(n);
    } else if (a == "-v" || a == "--verbose") {
      config.verbose = true;
    } else {
      error = "unknown argument: " + a;
      return false;
    }
  }
  if (!config.allowNonLoopback && !isLoopback(config.host)) {
    error = "refusing to listen on non-loopback address " + config.host + " (add --allow-non-loopback to force it)";
    return false;
  }
  return true;
}

// Constant gives p0. Sine gives p0 + p1·sin(2πt/p2): with 512,400,10 at t=2.5 that is 912. Ramp
// gives p0 plus (p1−p0) times the fractional part of t/p2: with 0,1023,20 at t=5 that is 255.75,
// which rounds to 256. Walk moves state by a uniform step in [−p1, p1] and clamps it to [p2, p3].
std::uint16_t sample(const Source& s, double seconds, double& state, std::mt19937& rng) {
  double v = 0;
  switch (s.kind) {
    case SourceKind::Constant: v = s.p[0]; break;
    case SourceKind::Sine: v = s.p[0] + s.p[1] * std::sin(2 * std::numbers::pi * seconds / s.p[2]); break;
    case SourceKind::Ramp: {
      const double phase = seconds / s.p[2];
      v = s.p[0] + (s.p[1] - s.p[0]) * (phase - std::floor(phase));
      break;
    }
    case SourceKind::Walk: {
      if (std::isnan(state)) state = s.p[0];
      // One step per call, which means one step per read of that register, not per second.
      std::uniform_real_distribution<double> step(-s.p[1], s.p[1]);
      state = std::clamp(state + step(rng), s.p[2], s.p[3]);
      v = state;
      break;
    }
  }
  // Non-finite results become 0. Clamping to 0..65535 before lround keeps the value within 16
  // bits.
  if (!std::isfinite(v)) v = 0;
  return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, kMaxLevel)));
}

// The usage text printed for -h or --help.
const char* helpText() {
  return R"(Usage: vantor-boardsim [OPTIONS]

A Modbus TCP analog input board for tests and demos. It answers function 04
(read input registers) for registers 0-3 (analog inputs) and 5 (temperature
sensor) of any unit identifier; register 4 reads 0.

Options:
  --listen ADDR:PORT     address and port to listen on (default 127.0.0.1:10001;
                         [::1]:PORT for IPv6). Port 0 picks a free port.
  --port PORT            port only
  --allow-non-loopback   allow an address outside 127.0.0.0/8 and ::1
  -s, --source CH=SRC    value source of channel CH (0, 1, 2, 3 or 5):
                           const:V                  fixed value
                           sine:MID,AMP,PERIOD      sine wave, period in seconds
                           ramp:FROM,TO,PERIOD      saw tooth, period in seconds
                           walk:START,STEP[,MIN,MAX] random walk, one step per read
                         values are raw register values 0-65535; the board range
                         is 0-1023, anything above is served as it is.
  --config FILE          source file, one CH=SRC per line, '#' starts a comment
  --seed N               seed of the random walks (default 1)
Faults:
  --refuse               hold the port but refuse every connection
  --delay-ms MS          answer every request MS milliseconds late
  --no-answer            read requests but never answer
  --drop-after N         close a connection on its (N+1)-th request, unanswered
Other:
  -v, --verbose          log connections and requests on standard error
  -h, --help             this text
      --version          the version

Defaults: 0=sine:512,400,10  1=ramp:0,1023,20  2=walk:512,8  3=const:512  5=const:51
When ready it prints "listening on ADDR:PORT". SIGINT or SIGTERM stops it.
It prints "requests N", the requests received on all connections so far, on
SIGUSR1 and when it stops.
)";
}

}  // namespace boardsim
