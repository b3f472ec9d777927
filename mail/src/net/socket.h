// The line transport over a TCP client socket, with deadlines on every wait,
// plain or through TLS.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "net/tls.h"
#include "net/transport.h"

namespace postwick {

class LineSocket final : public LineTransport {
 public:
  LineSocket() = default;
  ~LineSocket() override;

  // Resolves host and connects to the first address that answers.
  Status connect(const std::string& host, int port, int timeoutMs) override;

  // Takes over a connected stream socket, which is switched to non-blocking mode.
  void adopt(int fd);

  Status write(std::string_view data, int timeoutMs) override;
  Status readLine(std::string& line, std::size_t limit, int timeoutMs) override;
  Status readPiece(std::string& piece, std::size_t max, bool& ended, int timeoutMs) override;
  void close() override;

  // Refuses when the server has sent bytes that were not read yet: they
  // came before the handshake and must not pass for protected ones.
  Status startTls(const std::string& host, int timeoutMs, std::string& why) override;
  bool secure() const override { return tls_ != nullptr; }

 private:
  using Io = TlsSession::Io;
  Io receive(char* buffer, std::size_t size, std::size_t& got);
  Io transmit(const char* data, std::size_t size, std::size_t& put);
  // Receives more bytes into in_ (after dropping what was handed out),
  // waiting until the deadline.
  Status fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::unique_ptr<TlsSession> tls_;
  std::string in_;  // received bytes; those from at_ on are not handed out yet
  std::size_t at_ = 0;
  bool skipping_ = false;  // inside a line longer than its limit
  std::string head_;       // that line's first bytes
};

}  // namespace postwick
