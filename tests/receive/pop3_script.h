// A POP3 server that plays a fixed script over a socket pair: the client
// reads the script's bytes through the real line socket, and everything it
// writes is recorded. POP3 has one reply per command, so a script is just
// the server's lines in order. After the script the server hangs up, or
// misbehaves as told.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "net/socket.h"
#include "net/transport.h"

namespace receivetest {

class ScriptedPop3 final : public postwick::LineTransport {
 public:
  enum class After {
    Close,    // hangs up
    Silent,   // keeps the connection open and says nothing more (for time-outs)
    Trickle,  // sends one more byte every 20 ms, forever
    Endless,  // sends lines of "x" as fast as they are taken, forever
  };
  explicit ScriptedPop3(std::string script, After after = After::Close);
  ScriptedPop3(std::string script, bool silentAfter)
      : ScriptedPop3(std::move(script), silentAfter ? After::Silent : After::Close) {}
  ~ScriptedPop3() override;

  Status connect(const std::string& host, int port, int timeoutMs) override;
  Status write(std::string_view data, int timeoutMs) override;
  Status readLine(std::string& line, std::size_t limit, int timeoutMs) override;
  Status readPiece(std::string& piece, std::size_t max, bool& ended, int timeoutMs) override;
  void close() override;
  // Recorded among the writes as "<TLS host>"; the connection then counts
  // as secure (no handshake is made: the script goes on in plain text).
  Status startTls(const std::string& host, int timeoutMs, std::string& why) override;
  bool secure() const override { return secure_; }

  // What the client wrote.
  const std::string& transcript() const { return written_; }
  bool connected() const { return connected_; }
  std::string host;
  int port = 0;
  // startTls fails with this text when it is not empty.
  std::string tlsFailure;

 private:
  postwick::LineSocket socket_;
  int peer_ = -1;
  std::thread writer_;
  std::atomic<bool> stop_{false};
  std::string written_;
  bool connected_ = false;
  bool secure_ = false;
};

// A POP3 server on 127.0.0.1 for one connection over TCP: it greets,
// answers USER, PASS and STAT ("+OK 3 300"), sends message 1 ("Subject: 1"),
// and, asked for message 2, starts it and then fails as told. Every command
// it got is recorded.
class HostilePop3 {
 public:
  using Way = ScriptedPop3::After;  // Close: hangs up inside message 2
  explicit HostilePop3(Way way);
  ~HostilePop3();
  HostilePop3(const HostilePop3&) = delete;
  HostilePop3& operator=(const HostilePop3&) = delete;

  std::string server() const { return "127.0.0.1\t" + std::to_string(port_); }
  // The commands, once the connection has ended.
  std::string commands();

 private:
  void run(Way way);

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::string commands_;
  std::thread thread_;
};

}  // namespace receivetest
