// The board simulator's command line, source file and value sources.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sim_config.h"

namespace {

using boardsim::Config;
using boardsim::SourceKind;

// Reads files through a lambda that knows only "board.txt", so "--config missing.txt" fails
// without touching the disk. The file text mixes CR LF and LF endings and has a "#" line, a blank
// line, and spaces around "=" and at a line start; the reader must take all of these.
bool parse(std::vector<std::string> args, Config& c, std::string& error) {
  return boardsim::parseArgs(args, c, error, [](const std::string& path, std::string& text) {
    if (path != "board.txt") return false;
    text = "# demo board\r\n\r\n0 = const:100\r\n 5=ramp:0,1023,60\n";
    return true;
  });
}

// The file sets source 0 to const and source 5 to ramp. The later "--source 0=walk" replaces
// source 0, while source 5 from the file stays.
TEST(BoardSimArgs, AcceptsOptionsSourcesAndFiles) {
  Config c;
  std::string error;
  ASSERT_TRUE(
      parse({"--listen", "127.0.0.2:0", "-s", "1=sine:512,100,2.5", "--config", "board.txt", "--source", "0=walk:10,2",
             "--delay-ms", "1500", "--drop-after", "3", "--refuse", "--no-answer", "--seed", "7"},
            c, error))
      << error;
  EXPECT_EQ(c.host, "127.0.0.2");
  EXPECT_EQ(c.port, 0);
  EXPECT_EQ(c.sources[1].kind, SourceKind::Sine);
  EXPECT_EQ(c.sources[1].p[2], 2.5);
  EXPECT_EQ(c.sources[5].kind, SourceKind::Ramp);
  // Later settings win over the file.
  EXPECT_EQ(c.sources[0].kind, SourceKind::Walk);
  // walk was given two numbers, yet its fourth parameter reads 1023, so the missing walk
  // parameters are filled in.
  EXPECT_EQ(c.sources[0].p[3], 1023);
  EXPECT_EQ(c.delayMs, 1500);
  EXPECT_EQ(c.dropAfter, 3);
  EXPECT_TRUE(c.refuse);
  EXPECT_TRUE(c.noAnswer);
  EXPECT_EQ(c.seed, 7u);

  Config v6;
  // A bracketed IPv6 loopback address; the host is stored without the brackets.
  ASSERT_TRUE(parse({"--listen", "[::1]:10002"}, v6, error)) << error;
  EXPECT_EQ(v6.host, "::1");
  EXPECT_EQ(v6.port, 10002);
}

TEST(BoardSimArgs, RejectsBadInputWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {"--listen", "0.0.0.0:10001"},        // not loopback
      {"--listen", "192.168.0.200:10001"},  // not loopback
      {"--listen", "localhost:10001"},      // names are not looked up
      {"--listen", "127.0.0.1"},            // no port
      {"--listen", "127.0.0.1:65536"},
      {"--port", "-1"},
      {"--port"},           // value missing
      {"-s", "4=const:1"},  // register 4 is no channel
      {"-s", "6=const:1"},
      {"-s", "0=const"},
      {"-s", "0=const:70000"},
      {"-s", "0=const:nan"},
      {"-s", "0=sine:512,100,0"},  // period 0
      {"-s", "0=ramp:0,1023"},
      {"-s", "0=walk:10,1,20,5"},  // min above max
      {"-s", "0=noise:1"},
      {"-s", "0=const:1x"},
      {"--config", "missing.txt"},
      {"--delay-ms", "600001"},
      {"--drop-after", "-2"},
      {"--bogus"},
  };
  for (const auto& args : bad) {
    Config c;
    std::string error;
    // Each row must fail and must leave a reason in error.
    EXPECT_FALSE(parse(args, c, error)) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_FALSE(error.empty());
  }
  Config c;
  std::string error;
  // --allow-non-loopback lifts the loopback rule for the same address refused above.
  EXPECT_TRUE(parse({"--listen", "192.168.0.200:10001", "--allow-non-loopback"}, c, error));
}

TEST(BoardSimArgs, SourceFileErrorsNameTheLine) {
  Config c;
  std::string error;
  EXPECT_FALSE(boardsim::parseSourceFile("0=const:1\n\n3=sine:1\n", c, error));
  EXPECT_NE(error.find("line 3"), std::string::npos) << error;
}

TEST(BoardSimSources, SampleEachKind) {
  // Seed 1 makes the walk's steps the same on every run.
  std::mt19937 rng(1);
  double state = std::numeric_limits<double>::quiet_NaN();
  // The ramp's numbers fit 1000 * 2.5 / 10 = 250, and at 12.5 it wraps back to the value at 2.5.
  const boardsim::Source ramp{SourceKind::Ramp, {0, 1000, 10, 0}};
  EXPECT_EQ(boardsim::sample(ramp, 0, state, rng), 0);
  EXPECT_EQ(boardsim::sample(ramp, 2.5, state, rng), 250);
  EXPECT_EQ(boardsim::sample(ramp, 12.5, state, rng), 250);  // saw tooth repeats
  // With 500, 400 and 4 the numbers fit 500 + 400 = 900 at a quarter of the period and 500 - 400 =
  // 100 at three quarters.
  const boardsim::Source sine{SourceKind::Sine, {500, 400, 4, 0}};
  EXPECT_EQ(boardsim::sample(sine, 1, state, rng), 900);
  EXPECT_EQ(boardsim::sample(sine, 3, state, rng), 100);
  // 100 - 400 = -300, which is clipped.
  const boardsim::Source low{SourceKind::Sine, {100, 400, 4, 0}};
  EXPECT_EQ(boardsim::sample(low, 3, state, rng), 0);  // clipped at 0
  // A constant of 65535 passes unchanged, past the board's 0-1023 range, which is what the
  // bad-value faults need.
  const boardsim::Source big{SourceKind::Constant, {65535, 0, 0, 0}};
  EXPECT_EQ(boardsim::sample(big, 0, state, rng), 65535);

  // The walk starts at 50, must stay within 40..60, and must change value in more than 50 of the
  // 200 samples.
  const boardsim::Source walk{SourceKind::Walk, {50, 20, 40, 60}};
  int moves = 0;
  std::uint16_t last = 50;
  for (int i = 0; i < 200; ++i) {
    const std::uint16_t v = boardsim::sample(walk, 0, state, rng);
    EXPECT_GE(v, 40);
    EXPECT_LE(v, 60);
    moves += v != last;
    last = v;
  }
  EXPECT_GT(moves, 50);
}

}  // namespace
