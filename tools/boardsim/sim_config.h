#pragma once
// Command line and source file of the board simulator: which value each
// input register serves, where to listen, and which faults to play.
#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace boardsim {

enum class SourceKind { Constant, Sine, Ramp, Walk };

// One register's value source. Parameters by kind:
//   Constant: p[0] = value
//   Sine:     p[0] = middle, p[1] = amplitude, p[2] = period in seconds
//   Ramp:     p[0] = from, p[1] = to, p[2] = period in seconds (saw tooth)
//   Walk:     p[0] = start, p[1] = largest step per read, p[2] = min, p[3] = max
struct Source {
  SourceKind kind = SourceKind::Constant;
  std::array<double, 4> p{};
};

// Registers 0..5 (register 4 is not an analog input and always reads 0).
constexpr int kRegisters = 6;

struct Config {
  std::string host = "127.0.0.1";
  int port = 10001;               // 0 = pick a free port
  bool allowNonLoopback = false;  // binding anything but loopback needs this
  std::array<Source, kRegisters> sources = defaultSources();
  // Faults.
  bool refuse = false;    // keep the port but accept no connection
  int delayMs = 0;        // answer every request this late
  bool noAnswer = false;  // read requests, never answer
  long dropAfter = -1;    // close a connection on its (N+1)-th request
  std::uint32_t seed = 1;
  bool verbose = false;
  bool help = false;

  static std::array<Source, kRegisters> defaultSources();
};

// Reads the text of a source file; false when it cannot be read.
using FileLoader = std::function<bool(const std::string& path, std::string& text)>;

// Parses the arguments after the program name, in order; later settings
// override earlier ones. False with a one-line reason on error.
bool parseArgs(const std::vector<std::string>& args, Config& config, std::string& error, const FileLoader& load);

// "N=SOURCE" with N one of 0, 1, 2, 3, 5 and SOURCE as in parseSource.
bool parseSourceAssignment(const std::string& text, Config& config, std::string& error);
// "const:V", "sine:MID,AMP,PERIOD", "ramp:FROM,TO,PERIOD", "walk:START,STEP[,MIN,MAX]".
bool parseSource(const std::string& sourceText, Source& source, std::string& error);
// A source file: one assignment per line; blank lines and lines starting
// with '#' are skipped. Error texts name the line.
bool parseSourceFile(const std::string& text, Config& config, std::string& error);

// "HOST:PORT", "[V6]:PORT"; HOST must be a numeric address.
bool parseListen(const std::string& text, std::string& host, int& port, std::string& error);
bool isLoopback(const std::string& host);

// The register value at `seconds` since start; `state` carries a random
// walk from read to read.
std::uint16_t sample(const Source& source, double seconds, double& state, std::mt19937& rng);

const char* helpText();

}  // namespace boardsim
