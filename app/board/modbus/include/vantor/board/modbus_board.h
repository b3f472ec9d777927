#pragma once
// The board control over Modbus TCP: reads the analog inputs of any Modbus TCP
// analog input module (or the board simulator, tools/boardsim).
//
// Register mapping: port 5, channel c (0, 1, 2, 3 or 5) is read with function
// 04 (read input registers), unit identifier 1, register address c, one
// register; several channels at once as one span of registers. A register
// value outside 0..1023 is a failed read.
//
// One connection per board address is kept open between reads and dropped
// after any error; the next read to that address connects again. A read on a
// kept connection that the board has meanwhile closed is retried once on a
// fresh connection. Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "vantor/core/board.h"

namespace vantor {

// Error numbers of BoardReading::error. The acquisition cycle shows them as
// "Err" + number, so they are never renumbered.
enum BoardError : int {
  kBoardOk = 0,
  kBoardErrBadChannel = 1,      // port is not 5, or channel is not 0..3 or 5
  kBoardErrBadAddress = 2,      // address is not a numeric IPv4/IPv6 address
  kBoardErrRefused = 3,         // connection refused (nothing listens on the port)
  kBoardErrUnreachable = 4,     // network or host unreachable
  kBoardErrConnectTimeout = 5,  // no connection within the connect time-out
  kBoardErrTimeout = 6,         // no complete answer within the response time-out
  kBoardErrConnectionLost = 7,  // the board closed or reset the connection
  kBoardErrException = 8,       // the board answered with a Modbus exception
  kBoardErrProtocol = 9,        // malformed or mismatched answer
  kBoardErrBadValue = 10,       // register value outside 0..1023
  kBoardErrSystem = 11,         // local failure (no socket, out of memory, ...)
};

// Short English description of an error number, for logs and tools.
const char* boardErrorText(int error);

struct ModbusBoardSettings {
  int port = 10001;                 // TCP port of every board
  int unitId = 1;                   // Modbus unit identifier
  int connectTimeoutMs = 1000;      // at most 1000; larger values are capped
  int responseTimeoutMs = 1000;     // at most 1000; larger values are capped
  std::size_t maxConnections = 32;  // least recently used ones are closed beyond this
};

class ModbusBoardControl : public BoardControl {
 public:
  static constexpr const char* kDefaultAddress = "192.168.0.200";

  ModbusBoardControl();
  explicit ModbusBoardControl(const ModbusBoardSettings& settings);
  ~ModbusBoardControl() override;
  ModbusBoardControl(const ModbusBoardControl&) = delete;
  ModbusBoardControl& operator=(const ModbusBoardControl&) = delete;

  void setAddress(const std::string& address) override;
  BoardReading readAnalog(int port, int channel) override;
  // One read of the input registers from the lowest channel to the highest
  // (split at 125 registers); a bad channel gets kBoardErrBadChannel, a
  // failed exchange gives each channel its error. A board that answers such
  // a span with an exception has each channel read on its own.
  std::vector<BoardReading> readAnalogChannels(int port, const std::vector<int>& channels) override;

  const std::string& address() const { return address_; }
  const ModbusBoardSettings& settings() const { return settings_; }
  // Connections made so far (for diagnostics), and connections open now.
  std::uint64_t connectCount() const { return connects_; }
  std::size_t openConnections() const { return connections_.size(); }
  // Closes every kept connection.
  void closeAll();

 private:
  struct Connection;
  Connection* connectionFor(const std::string& key, int& error, bool& fresh);
  void drop(Connection* c);
  int connectTo(const std::string& key, int& fd);
  // Reads `count` input registers from `first` into `out`; 0 or an error number.
  int readRegisters(const std::string& key, int first, int count, std::uint16_t* out);

  ModbusBoardSettings settings_;
  std::string address_ = kDefaultAddress;
  std::list<Connection> connections_;  // most recently used first
  std::uint64_t connects_ = 0;
};

}  // namespace vantor
