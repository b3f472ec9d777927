// Sending a 20 MB attachment through libpostwick against curl sending a
// message of the same size to the same local sink, and base64 throughput.
//
//   bench_mail --benchmark_filter=.   (medians over the repetitions)
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base64.h"
#include "postwick.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttachment = 20u * 1024 * 1024;

// An SMTP server on 127.0.0.1 that takes every message and throws it away.
class Sink {
 public:
  Sink() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("sink: cannot listen");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Sink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        session(c);
        ::close(c);
      }
    }
  }
  static void say(int c, const char* s) { (void)!::send(c, s, std::strlen(s), MSG_NOSIGNAL); }
  void session(int c) {
    say(c, "220 sink ready\r\n");
    std::vector<char> buf(1 << 18);
    std::string line;
    bool data = false;
    char tail[5] = {};  // last bytes of the message so far
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return;
      const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        const char ch = buf[i];
        if (data) {
          std::memmove(tail, tail + 1, 4);
          tail[4] = ch;
          if (std::memcmp(tail, "\r\n.\r\n", 5) == 0) {
            data = false;
            say(c, "250 stored\r\n");
          }
          continue;
        }
        if (ch != '\n') {
          line += ch;
          continue;
        }
        if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0) say(c, "250 sink\r\n");
        else if (line.rfind("DATA", 0) == 0) {
          data = true;
          std::memcpy(tail, "\0\0\0\r\n", 5);
          say(c, "354 go\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
          say(c, "221 bye\r\n");
          return;
        } else say(c, "250 ok\r\n");
        line.clear();
      }
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Fixture {
  Sink sink;
  fs::path dir;
  std::string attachment, eml, server;
  std::size_t messageBytes = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("postwick-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string data(kAttachment, '\0');
    std::mt19937_64 rng(7);
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
      const auto v = rng();
      std::memcpy(&data[i], &v, 8);
    }
    attachment = (dir / "attachment.bin").string();
    std::ofstream(attachment, std::ios::binary) << data;

    // The same message for curl: headers, text part and the base64 part.
    std::string msg =
        "Date:  Sun, 05 Jan 2025 09:03:04 +0900\r\nTo:  b@example.com\r\n"
        "From: a@example.com\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
        "X-Mail-Agent: POSTWICK DLL  Jan 26 1999  by Oranel\r\n"
        "Content-Type: multipart/mixed; boundary=\"PtErOdAcTyL\"\r\n\r\n--PtErOdAcTyL\r\n"
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nbody\r\n"
        "\r\n--PtErOdAcTyL\r\nContent-Type: application/octet-stream;\r\n name=\"attachment.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
    postwick::base64AppendLines(msg, data.data(), data.size());
    msg += "\r\n--PtErOdAcTyL--\r\n";
    messageBytes = msg.size();
    eml = (dir / "message.eml").string();
    std::ofstream(eml, std::ios::binary) << msg;
    server = "127.0.0.1\t" + std::to_string(sink.port());
  }
  ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double sendWithPostwick(Fixture& f) {
  char error[POSTWICK_ERROR_SIZE];
  const auto t0 = std::chrono::steady_clock::now();
  const int ok =
      BSendMail(f.server.c_str(), "b@example.com", "a@example.com", "bench", "body", f.attachment.c_str(), error);
  const double s = seconds(t0);
  if (!ok) throw std::runtime_error(std::string("BSendMail: ") + error);
  return s;
}

double sendWithCurl(Fixture& f) {
  const std::string url = "smtp://127.0.0.1:" + std::to_string(f.sink.port());
  std::vector<std::string> args = {"curl",
                                   "-s",
                                   "-S",
                                   "--max-time",
                                   "120",
                                   url,
                                   "--mail-from",
                                   "a@example.com",
                                   "--mail-rcpt",
                                   "b@example.com",
                                   "--upload-file",
                                   f.eml};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start curl");
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double s = seconds(t0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
  return s;
}

// Both senders in every repetition, so the ratio compares runs made under
// the same machine load. Wall time is ours; the counters carry both.
void BM_Attachment20MB_vs_curl(benchmark::State& state) {
  Fixture& f = fixture();
  double ours = 0, curl = 0;
  for (auto _ : state) {
    try {
      ours = sendWithPostwick(f);
      curl = sendWithCurl(f);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    state.SetIterationTime(ours);
  }
  state.counters["postwick_s"] = ours;
  state.counters["curl_s"] = curl;
  state.counters["ratio"] = ours / curl;
  state.counters["message_MB"] = f.messageBytes / 1e6;
}
BENCHMARK(BM_Attachment20MB_vs_curl)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

void BM_Base64Lines(benchmark::State& state) {
  std::string data(kAttachment, '\0');
  std::mt19937 rng(1);
  for (auto& c : data) c = static_cast<char>(rng());
  std::string out;
  out.reserve(kAttachment * 4 / 3 + kAttachment / 25 + 16);
  for (auto _ : state) {
    out.clear();
    postwick::base64AppendLines(out, data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Base64Lines)->Repetitions(5)->Unit(benchmark::kMillisecond)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
