#pragma once
// Starts a board server program (vantor-boardsim, or any peer that prints
// "listening on ADDR:PORT" when ready) as a child process, for tests and
// benchmarks. Header only; POSIX.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace boardsim {

class Launcher {
 public:
  Launcher() = default;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;
  ~Launcher() { stop(); }

  // Runs argv[0] with the rest as arguments and waits up to `timeoutMs` for
  // the ready line. False (with output() holding what was printed) if the
  // program ends or stays silent. With `withStderr` its standard error goes
  // into output() too.
  bool start(const std::vector<std::string>& argv, int timeoutMs = 10000, bool withStderr = false) {
    stop();
    output_.clear();
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    if (withStderr) posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    if (rc != 0) {
      close(p[0]);
      pid_ = -1;
      return false;
    }
    out_ = p[0];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto at = output_.find("listening on ");
      const auto nl = at == std::string::npos ? at : output_.find('\n', at);
      if (nl != std::string::npos) {
        const std::string line = output_.substr(at, nl - at);
        port_ = std::atoi(line.c_str() + line.rfind(':') + 1);
        return port_ > 0;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd pf{out_, POLLIN, 0};
      if (poll(&pf, 1, static_cast<int>(left)) <= 0) continue;
      char buf[512];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;  // ended before it was ready
      output_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Adds what the program printed meanwhile to output(), waiting up to
  // `timeoutMs` for something to come. True when something came.
  bool readMore(int timeoutMs) {
    if (out_ < 0) return false;
    pollfd pf{out_, POLLIN, 0};
    if (poll(&pf, 1, timeoutMs) <= 0) return false;
    char buf[512];
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    output_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  // The simulator's count of requests received so far: asks with SIGUSR1
  // and waits up to `timeoutMs` for its "requests N" line; -1 without one.
  long requests(int timeoutMs = 5000) {
    if (pid_ <= 0) return -1;
    const std::size_t from = output_.size();
    kill(pid_, SIGUSR1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto at = output_.find("requests ", from);
      if (at != std::string::npos && output_.find('\n', at) != std::string::npos)
        return std::atol(output_.c_str() + at + 9);
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || !readMore(static_cast<int>(left))) return -1;
    }
  }

  // Sends SIGTERM and waits (SIGKILL after `graceMs`); output() then holds
  // everything the program printed. Returns the exit status as from
  // waitpid, or -1 when nothing ran.
  int stop(int graceMs = 5000) {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    while (readMore(0)) {}
    if (out_ >= 0) close(out_);
    out_ = -1;
    return status;
  }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string output_;
};

}  // namespace boardsim
