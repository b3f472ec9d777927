#pragma once
// A small HTTP/1.0 server on 127.0.0.1 for tests: serves fixed answers by
// path, counts and records the requests. One thread, one request at a time.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantor::test {

class HttpServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;  // for redirects
  };

  HttpServer();  // listens on an ephemeral port
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void serve(const std::string& path, Answer answer);
  int port() const { return port_; }
  std::string url(const std::string& path) const;
  int requests() const { return requests_; }
  // The raw request heads received so far.
  std::vector<std::string> heads() const;

 private:
  void loop();
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace vantor::test
