// The Modbus TCP board control against the board simulator and against an
// independent peer (Debian's pymodbus). Every address is loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim_launcher.h"
#include "vantor/board/modbus_board.h"

namespace {

using vantor::BoardReading;
using vantor::ModbusBoardControl;
using vantor::ModbusBoardSettings;

// Builds a simulator command line by putting BOARDSIM_PATH in front of the options, so {"--port",
// "0"} becomes {BOARDSIM_PATH, "--port", "0"} for Launcher::start.
std::vector<std::string> sim(std::vector<std::string> args) {
  args.insert(args.begin(), BOARDSIM_PATH);
  return args;
}

// Default settings with only the port changed; the tests take the port from a simulator started on
// port 0, so it is known only at run time.
ModbusBoardSettings onPort(int port) {
  ModbusBoardSettings s;
  s.port = port;
  return s;
}

// Sets the address before every read, so tests that alternate addresses make the control switch
// boards between reads; every read goes to port 5, whose channels 0-3 and 5 the tests read.
BoardReading readAt(ModbusBoardControl& board, const std::string& address, int channel) {
  board.setAddress(address);
  return board.readAnalog(5, channel);
}

// Timed on the steady clock, so a change of the system time cannot skew the time limits checked
// below.
double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The control is aimed at port 1, where no simulator runs, and its connect count must stay 0.
// Every row therefore has to be refused by checks made before any socket is opened.
TEST(ModbusBoard, RejectsBadChannelsAndAddressesWithoutDialling) {
  struct Case {
    std::string address;
    int port, channel, error;
  };
  // Port 4, and channels 4, 6 and -1 on port 5, are no channels. The address rows cover an empty
  // string, a host name, an octet of 256 and a port suffix. The length-11 constructor gives a
  // valid address followed by a NUL and more text.
  const Case cases[] = {
      {"127.0.0.1", 4, 0, vantor::kBoardErrBadChannel},
      {"127.0.0.1", 5, 4, vantor::kBoardErrBadChannel},
      {"127.0.0.1", 5, 6, vantor::kBoardErrBadChannel},
      {"127.0.0.1", 5, -1, vantor::kBoardErrBadChannel},
      {"", 5, 0, vantor::kBoardErrBadAddress},
      {"localhost", 5, 0, vantor::kBoardErrBadAddress},
      {"127.0.0.256", 5, 0, vantor::kBoardErrBadAddress},
      {"127.0.0.1:10001", 5, 0, vantor::kBoardErrBadAddress},
      {std::string("127.0.0.1\0x", 11), 5, 0, vantor::kBoardErrBadAddress},
  };
  ModbusBoardControl board(onPort(1));
  for (const auto& c : cases) {
    board.setAddress(c.address);
    const BoardReading r = board.readAnalog(c.port, c.channel);
    EXPECT_EQ(r.error, c.error) << "'" << c.address << "' " << c.port << "/" << c.channel;
    EXPECT_FALSE(r.ok());
  }
  EXPECT_EQ(board.connectCount(), 0u);
}

// A default control must carry the default address and port 10001.
TEST(ModbusBoard, DefaultsFollowTheBoardSettings) {
  ModbusBoardControl board;
  EXPECT_EQ(board.address(), "192.168.0.200");
  EXPECT_EQ(board.settings().port, 10001);
  ModbusBoardSettings slow;
  slow.connectTimeoutMs = 30000;
  slow.responseTimeoutMs = 5000;
  // Time-outs of 30000 ms and 5000 ms both come back as 1000, so the constructor caps each
  // time-out at 1000 ms.
  ModbusBoardControl capped(slow);
  EXPECT_EQ(capped.settings().connectTimeoutMs, 1000);
  EXPECT_EQ(capped.settings().responseTimeoutMs, 1000);
}

TEST(ModbusBoard, ReadsEveryChannelOnOneKeptConnection) {
  boardsim::Launcher s;
  // With port 0 the simulator takes a free port, which s.port() reports; each -s gives one channel
  // a constant register value.
  ASSERT_TRUE(s.start(sim({"--port", "0", "-s", "0=const:0", "-s", "1=const:1", "-s", "2=const:512", "-s",
                           "3=const:1023", "-s", "5=const:51"})))
      << s.output();
  ModbusBoardControl board(onPort(s.port()));
  const std::pair<int, int> expected[] = {{0, 0}, {1, 1}, {2, 512}, {3, 1023}, {5, 51}};
  for (int round = 0; round < 3; ++round) {
    for (auto [ch, value] : expected) {
      // The address has spaces around it and must still be accepted.
      const BoardReading r = readAt(board, " 127.0.0.1 ", ch);
      EXPECT_EQ(r.error, 0) << ch << ": " << vantor::boardErrorText(r.error);
      EXPECT_EQ(r.value, value) << ch;
    }
  }
  // All fifteen reads over the three rounds must share the one connection opened by the first
  // read.
  EXPECT_EQ(board.connectCount(), 1u);
  EXPECT_EQ(board.openConnections(), 1u);
}

// Several channels in one request: each gets what a read of its own gives,
// a channel the board cannot have gets its error without a request, and a
// board that does not answer gives every channel the failure, once.
TEST(ModbusBoard, SeveralChannelsInOneRequest) {
  boardsim::Launcher s, silent;
  ASSERT_TRUE(s.start(sim({"--port", "0", "-s", "0=const:1023", "-s", "1=const:100", "-s", "2=const:2000", "-s",
                           "3=const:300", "-s", "5=const:30"})))
      << s.output();
  ModbusBoardSettings settings = onPort(s.port());
  // A short response time-out keeps the silent board's row quick.
  settings.responseTimeoutMs = 200;
  ASSERT_TRUE(silent.start(sim({"--listen", "127.0.0.2:" + std::to_string(s.port()), "--no-answer"})));
  ModbusBoardControl board(settings);
  // BoardReading is written as value then error, here and in every row below.
  const BoardReading bad{0, vantor::kBoardErrBadChannel};
  struct Case {
    std::string address;
    std::vector<int> channels;
    std::vector<BoardReading> readings;
    long requests;  // on that board
  };
  // Channel 2 holds 2000, which is above 1023, so only that channel gets the bad-value error. {3,
  // 9, 0} keeps the request order, with 9 refused in its place. Rows of bad channels only, or of
  // none, send nothing. The silent board costs one request for both channels. "no address" is
  // refused before dialling.
  const Case cases[] = {
      {"127.0.0.1", {0, 1, 2, 3, 5}, {{1023, 0}, {100, 0}, {0, vantor::kBoardErrBadValue}, {300, 0}, {30, 0}}, 1},
      {"127.0.0.1", {5}, {{30, 0}}, 1},
      {"127.0.0.1", {3, 9, 0}, {{300, 0}, bad, {1023, 0}}, 1},
      {"127.0.0.1", {4, -1}, {bad, bad}, 0},
      {"127.0.0.1", {}, {}, 0},
      {"127.0.0.2", {0, 5}, {{0, vantor::kBoardErrTimeout}, {0, vantor::kBoardErrTimeout}}, 1},
      {"no address", {0, 5}, {{0, vantor::kBoardErrBadAddress}, {0, vantor::kBoardErrBadAddress}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + std::to_string(c.channels.size()));
    boardsim::Launcher& peer = c.address == "127.0.0.2" ? silent : s;
    // Requests are counted, before and after the read, on the simulator that the row's address
    // reaches.
    const long before = peer.requests();
    board.setAddress(c.address);
    const std::vector<BoardReading> got = board.readAnalogChannels(5, c.channels);
    EXPECT_EQ(peer.requests() - before, c.requests);
    ASSERT_EQ(got.size(), c.readings.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].error, c.readings[i].error) << i;
      EXPECT_EQ(got[i].value, c.readings[i].value) << i;
      // The same as a read of that channel alone.
      if (c.address == "127.0.0.1") EXPECT_EQ(readAt(board, c.address, c.channels[i]).value, got[i].value) << i;
    }
  }
  // Only the analog port has channels.
  board.setAddress("127.0.0.1");
  // Port 4 is refused even with channel 0, which is a valid channel on port 5.
  EXPECT_EQ(board.readAnalogChannels(4, {0})[0].error, vantor::kBoardErrBadChannel);
}

// One row per fault: the simulator's fault option, the channel read and the
// error number the read must give.
TEST(ModbusBoard, FaultsGiveTheirErrorNumbers) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int channel, error;
  };
  // The 5000 ms delay is past the response time-out, so a late answer counts as none. 1024 and
  // 65535 are outside 0-1023. --drop-after 0 closes each connection before its first answer.
  const Case cases[] = {
      {"refused", {"--refuse"}, 0, vantor::kBoardErrRefused},
      {"late answer", {"--delay-ms", "5000"}, 0, vantor::kBoardErrTimeout},
      {"no answer", {"--no-answer"}, 0, vantor::kBoardErrTimeout},
      {"value above 1023", {"-s", "1=const:1024"}, 1, vantor::kBoardErrBadValue},
      {"value 65535", {"-s", "2=const:65535"}, 2, vantor::kBoardErrBadValue},
      {"dropped at once", {"--drop-after", "0"}, 0, vantor::kBoardErrConnectionLost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from "--port 0" and adds its own fault options.
    std::vector<std::string> args{"--port", "0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // A new simulator and a new control for each row, so one fault cannot leave a broken
    // connection for the next row.
    boardsim::Launcher s;
    ASSERT_TRUE(s.start(sim(args))) << s.output();
    ModbusBoardControl board(onPort(s.port()));
    const auto t0 = std::chrono::steady_clock::now();
    const BoardReading r = readAt(board, "127.0.0.1", c.channel);
    // A board that does not answer costs about the 1 s time-out, never the
    // simulator's 5 s delay.
    EXPECT_LT(secondsSince(t0), 3.0);
    EXPECT_EQ(r.error, c.error) << vantor::boardErrorText(r.error);
    // A failed read always gives value 0 alongside its error.
    EXPECT_EQ(r.value, 0);
  }
}

// After a bad value on channel 1 the same control must still read channel 0, so a bad value ends
// neither the connection nor the board.
TEST(ModbusBoard, BadValueLeavesTheOtherChannelsReadable) {
  boardsim::Launcher s;
  ASSERT_TRUE(s.start(sim({"--port", "0", "-s", "1=const:1024", "-s", "0=const:1023"})));
  ModbusBoardControl board(onPort(s.port()));
  EXPECT_EQ(readAt(board, "127.0.0.1", 1).error, vantor::kBoardErrBadValue);
  const BoardReading r = readAt(board, "127.0.0.1", 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.value, 1023);
}

TEST(ModbusBoard, DroppedConnectionIsReopenedWithoutAnError) {
  boardsim::Launcher s;
  // --drop-after 2 closes each connection after two requests.
  ASSERT_TRUE(s.start(sim({"--port", "0", "--drop-after", "2", "-s", "3=const:700"})));
  ModbusBoardControl board(onPort(s.port()));
  for (int i = 0; i < 5; ++i) {
    const BoardReading r = readAt(board, "127.0.0.1", 3);
    // Each read must still give error 0: a closed connection is reopened within the read that
    // finds it closed.
    EXPECT_EQ(r.error, 0) << "read " << i;
    EXPECT_EQ(r.value, 700);
  }
  // Reads 1-2 on the first connection, 3-4 on the second, 5 on the third.
  EXPECT_EQ(board.connectCount(), 3u);
}

TEST(ModbusBoard, RecoversWhenTheBoardComesBackOnTheSamePort) {
  boardsim::Launcher s;
  ASSERT_TRUE(s.start(sim({"--port", "0", "-s", "0=const:10"})));
  // The port is kept, so the restarted simulators take the same one.
  const int port = s.port();
  ModbusBoardControl board(onPort(port));
  EXPECT_EQ(readAt(board, "127.0.0.1", 0).value, 10);

  // The board restarts: the kept connection is dead, the new board answers.
  ASSERT_TRUE(s.start(sim({"--port", std::to_string(port), "-s", "0=const:20"})));
  // The first simulator's connection is dead. The read must reconnect to the new simulator within
  // the same call and return its value, 20.
  BoardReading r = readAt(board, "127.0.0.1", 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.value, 20);

  // The board goes away: refused; it comes back: readable again.
  s.stop();
  // With nothing listening the connect is refused; after the restart the very next read must open
  // a new connection on its own.
  EXPECT_EQ(readAt(board, "127.0.0.1", 0).error, vantor::kBoardErrRefused);
  ASSERT_TRUE(s.start(sim({"--port", std::to_string(port), "-s", "0=const:30"})));
  r = readAt(board, "127.0.0.1", 0);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.value, 30);
}

TEST(ModbusBoard, ConnectTimeOutWhenTheBoardTakesNoConnection) {
  // A listener whose accept queue is full: the kernel drops further SYNs, so
  // connecting waits until the control gives up.
  const int lfd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Backlog 0, and nothing ever accepts, so the four connects below keep the queue full for the
  // whole test.
  ASSERT_EQ(listen(lfd, 0), 0);
  socklen_t len = sizeof a;
  // bind used port 0, so the port the kernel chose is read back into a.
  getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking sockets, so each connect returns at once instead of waiting on the full queue.
    const int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(f);
  }
  ModbusBoardSettings settings = onPort(ntohs(a.sin_port));
  // 300 ms keeps the wait short; the error must be the connect time-out, not a refusal.
  settings.connectTimeoutMs = 300;
  ModbusBoardControl board(settings);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(readAt(board, "127.0.0.1", 0).error, vantor::kBoardErrConnectTimeout);
  EXPECT_LT(secondsSince(t0), 3.0);
  for (int f : fillers) close(f);
  close(lfd);
}

TEST(ModbusBoard, TwoBoardsAtTwoAddressesGiveTheirOwnValues) {
  boardsim::Launcher first;
  ASSERT_TRUE(first.start(sim({"--listen", "127.0.0.1:0", "-s", "0=const:111", "-s", "5=const:40"})));
  const std::string port = std::to_string(first.port());
  boardsim::Launcher second;
  ASSERT_TRUE(second.start(sim({"--listen", "127.0.0.2:" + port, "-s", "0=const:222", "-s", "5=const:60"})))
      << second.output();
  ModbusBoardControl board(onPort(first.port()));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readAt(board, "127.0.0.1", 0).value, 111);
    EXPECT_EQ(readAt(board, "127.0.0.2", 0).value, 222);
    EXPECT_EQ(readAt(board, "127.0.0.2", 5).value, 60);
    EXPECT_EQ(readAt(board, "127.0.0.1", 5).value, 40);
  }
  EXPECT_EQ(board.connectCount(), 2u);
  EXPECT_EQ(board.openConnections(), 2u);
}

// Two controls on one simulator, read in turn: each keeps its own single connection, so the
// simulator must serve both at once.
TEST(ModbusBoard, SimulatorServesSeveralClientsAtOnce) {
  boardsim::Launcher s;
  ASSERT_TRUE(s.start(sim({"--port", "0", "-s", "2=const:321"})));
  ModbusBoardControl a(onPort(s.port()));
  ModbusBoardControl b(onPort(s.port()));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(readAt(a, "127.0.0.1", 2).value, 321);
    EXPECT_EQ(readAt(b, "127.0.0.1", 2).value, 321);
  }
  EXPECT_EQ(a.connectCount(), 1u);
  EXPECT_EQ(b.connectCount(), 1u);
}

TEST(ModbusBoard, SimulatorStopsCleanlyAndStaysOnLoopback) {
  // Both SIGTERM and SIGINT must end the simulator with exit status 0 while a client is still
  // connected.
  for (int sig : {SIGTERM, SIGINT}) {
    boardsim::Launcher s;
    ASSERT_TRUE(s.start(sim({"--port", "0"})));
    ModbusBoardControl board(onPort(s.port()));
    EXPECT_TRUE(readAt(board, "127.0.0.1", 0).ok());  // with a client connected
    // One read so far, so one request counted; the second read makes the 2 printed on exit.
    EXPECT_EQ(s.requests(), 1);
    EXPECT_TRUE(readAt(board, "127.0.0.1", 5).ok());
    // The signal is sent first; stop() then returns the wait status checked below.
    kill(s.pid(), sig);
    const int status = s.stop();
    EXPECT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    // Its count of requests is said on the way out too.
    EXPECT_NE(s.output().find("requests 2\n"), std::string::npos) << s.output();
  }
  boardsim::Launcher s;
  EXPECT_FALSE(s.start(sim({"--listen", "0.0.0.0:0"}), 3000));
  const int status = s.stop();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// pymodbus serves registers to unit 1 only, with its own framing code.
TEST(ModbusBoardPeer, ReadsAPymodbusServer) {
  boardsim::Launcher peer;
  // python3 runs the peer script with its host, port 0 and register=value pairs, and the peer gets
  // up to 30000 ms to start.
  ASSERT_TRUE(peer.start(
      {"/usr/bin/python3", PYMODBUS_BOARD, "127.0.0.1", "0", "0=0", "1=1023", "2=1024", "3=300", "4=999", "5=51"},
      30000))
      << peer.output();
  ModbusBoardControl board(onPort(peer.port()));
  struct Case {
    int channel, value, error;
  };
  // Register 2 holds 1024, out of range. Channel 4 is refused as no channel although the peer has
  // a register 4.
  const Case cases[] = {{0, 0, 0},   {1, 1023, 0}, {2, 0, vantor::kBoardErrBadValue},
                        {3, 300, 0}, {5, 51, 0},   {4, 0, vantor::kBoardErrBadChannel}};
  for (const auto& c : cases) {
    const BoardReading r = readAt(board, "127.0.0.1", c.channel);
    EXPECT_EQ(r.error, c.error) << c.channel << ": " << vantor::boardErrorText(r.error);
    EXPECT_EQ(r.value, c.value) << c.channel;
  }

  // The peer stays silent for any other unit identifier.
  ModbusBoardSettings other = onPort(peer.port());
  other.unitId = 2;
  // A short time-out, because the other unit gets no answer at all.
  other.responseTimeoutMs = 300;
  ModbusBoardControl wrongUnit(other);
  EXPECT_EQ(readAt(wrongUnit, "127.0.0.1", 0).error, vantor::kBoardErrTimeout);
}

// Channels in one request from pymodbus; a peer that has only the registers
// asked for refuses the span between them, and each channel is read alone.
TEST(ModbusBoardPeer, SeveralChannelsFromPymodbus) {
  struct Case {
    std::vector<std::string> registers;
  };
  // Both peers hold registers 0, 3 and 5 with the same values; the second is started with "sparse"
  // ahead of them. The first also has register 2 at 1024, which must not spoil channels 0, 3 and
  // 5.
  const Case cases[] = {{{"0=7", "1=1023", "2=1024", "3=300", "5=51"}}, {{"sparse", "0=7", "3=300", "5=51"}}};
  for (const Case& c : cases) {
    // The first entry tells the two cases apart.
    SCOPED_TRACE(c.registers.front());
    std::vector<std::string> argv{"/usr/bin/python3", PYMODBUS_BOARD, "127.0.0.1", "0"};
    argv.insert(argv.end(), c.registers.begin(), c.registers.end());
    boardsim::Launcher peer;
    ASSERT_TRUE(peer.start(argv, 30000)) << peer.output();
    ModbusBoardControl board(onPort(peer.port()));
    board.setAddress("127.0.0.1");
    const std::vector<int> channels{0, 3, 5};
    // Channels 0, 3 and 5 come from one call, and each reading must match what the register holds.
    const std::vector<BoardReading> got = board.readAnalogChannels(5, channels);
    const int values[] = {7, 300, 51};
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i].error, 0) << i << ": " << vantor::boardErrorText(got[i].error);
      EXPECT_EQ(got[i].value, values[i]) << i;
    }
  }
}

TEST(ModbusBoardPeer, PymodbusAndSimulatorAsTwoBoards) {
  boardsim::Launcher simBoard;
  ASSERT_TRUE(simBoard.start(sim({"--listen", "127.0.0.1:0", "-s", "3=const:5"})));
  const std::string port = std::to_string(simBoard.port());
  boardsim::Launcher peer;
  ASSERT_TRUE(peer.start({"/usr/bin/python3", PYMODBUS_BOARD, "127.0.0.2", port, "3=6"}, 30000)) << peer.output();
  ModbusBoardControl board(onPort(simBoard.port()));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readAt(board, "127.0.0.1", 3).value, 5);
    EXPECT_EQ(readAt(board, "127.0.0.2", 3).value, 6);
  }
}

}  // namespace
