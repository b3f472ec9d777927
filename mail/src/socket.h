// The line transport over a TCP client socket, with deadlines on every wait.
#pragma once

#include <string>
#include <string_view>

#include "transport.h"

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
  void close() override;

 private:
  int fd_ = -1;
  std::string in_;         // received bytes not yet handed out
  bool skipping_ = false;  // inside a line longer than its limit
  std::string head_;       // that line's first bytes
};

}  // namespace postwick
