// A one-connection SMTP server on 127.0.0.1 that plays a fixed script and
// records every byte the client sends.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace mailtest {

class ScriptServer {
 public:
  enum class Act { Reply, Close, Silent };
  struct Step {
    std::string await;  // "" = at once, "." = end of message data, else a command prefix
    std::string reply;  // sent as it is (include CR LF)
    Act act = Act::Reply;
  };

  explicit ScriptServer(std::vector<Step> steps);
  ~ScriptServer();
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  int port() const { return port_; }
  std::string server() const { return "127.0.0.1\t" + std::to_string(port_); }

  // Waits for the server to finish, then returns what the client sent.
  const std::string& transcript();
  bool accepted() const { return accepted_; }

 private:
  void run();

  std::vector<Step> steps_;
  int listenFd_ = -1;
  int port_ = 0;
  std::string received_;
  std::atomic<bool> accepted_{false};
  std::thread thread_;
};

// A 127.0.0.1 port on which nothing listens.
int closedPort();

}  // namespace mailtest
