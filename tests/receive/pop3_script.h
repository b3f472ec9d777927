// A POP3 server that plays a fixed script over a socket pair: the client
// reads the script's bytes through the real line socket, and everything it
// writes is recorded. POP3 has one reply per command, so a script is just
// the server's lines in order.
#pragma once

#include <string>
#include <thread>

#include "net/socket.h"
#include "net/transport.h"

namespace receivetest {

class ScriptedPop3 final : public postwick::LineTransport {
 public:
  // silentAfter: the server keeps the connection open after the script
  // without saying more (for time-outs); otherwise it hangs up.
  explicit ScriptedPop3(std::string script, bool silentAfter = false);
  ~ScriptedPop3() override;

  Status connect(const std::string& host, int port, int timeoutMs) override;
  Status write(std::string_view data, int timeoutMs) override;
  Status readLine(std::string& line, std::size_t limit, int timeoutMs) override;
  void close() override;

  // What the client wrote.
  const std::string& transcript() const { return written_; }
  bool connected() const { return connected_; }
  std::string host;
  int port = 0;

 private:
  postwick::LineSocket socket_;
  int peer_ = -1;
  std::thread writer_;
  std::string written_;
  bool connected_ = false;
};

}  // namespace receivetest
