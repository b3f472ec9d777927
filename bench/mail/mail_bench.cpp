// Sending a 20 MB attachment through libpostwick against Debian's curl
// sending a message of the same size (the same headers, text part and base64
// part, from a file) to the same local sink, alternating in the same run;
// and base64 throughput. The sink only counts bytes on the timed path. The
// content of one message of each sender is checked before the timed sends.
// Printed at the end: the medians of both and of the ratio per repetition.
//
//   build/bin/bench_mail
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "codec/base64.h"
#include "mail_message.h"
#include "postwick.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttachment = 20u * 1024 * 1024;

// An SMTP server on 127.0.0.1 that takes every message and throws it away.
// On the timed path it only counts the bytes of DATA and looks for its end;
// keep() has it hold the next message for a content check outside the
// timed sends.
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
  // Bytes of the last whole message after DATA, its terminating line
  // included; 0 before the first.
  std::size_t lastMessageBytes() const { return lastMessage_; }
  // Holds the bytes of the next message (dot-stuffed as they came, with the
  // terminating line) until kept() takes them.
  void keep() {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_ = true;
    kept_.clear();
  }
  std::string kept() {
    std::lock_guard<std::mutex> lock(mutex_);
    keep_ = false;
    return std::move(kept_);
  }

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
  // The last five bytes of the data so far, after `n` more at `p`.
  static void shiftTail(char (&tail)[5], const char* p, std::size_t n) {
    if (n >= 5) {
      std::memcpy(tail, p + n - 5, 5);
    } else {
      std::memmove(tail, tail + n, 5 - n);
      std::memcpy(tail + 5 - n, p, n);
    }
  }
  void session(int c) {
    say(c, "220 sink ready\r\n");
    std::vector<char> buf(1 << 18);
    std::string line;
    bool data = false;
    bool keeping = false;
    std::size_t bytes = 0;
    char tail[5] = {};  // last bytes of the message so far
    for (;;) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return;
      const ssize_t n = ::recv(c, buf.data(), buf.size(), 0);
      if (n <= 0) return;
      const char* at = buf.data();
      const char* const end = at + n;
      while (at < end) {
        if (data) {
          // Dot-stuffing keeps CR LF "." CR LF out of the message, and a
          // client sends nothing after that line until it has our reply:
          // the end of DATA can only be the last bytes received so far.
          const auto k = static_cast<std::size_t>(end - at);
          bytes += k;
          shiftTail(tail, at, k);
          if (keeping) {
            std::lock_guard<std::mutex> lock(mutex_);
            kept_.append(at, k);
          }
          at = end;
          if (std::memcmp(tail, "\r\n.\r\n", 5) == 0) {
            data = false;
            lastMessage_ = bytes;
            say(c, "250 stored\r\n");
          }
          break;
        }
        const char ch = *at++;
        if (ch != '\n') {
          line += ch;
          continue;
        }
        if (line.rfind("EHLO", 0) == 0 || line.rfind("HELO", 0) == 0) say(c, "250 sink\r\n");
        else if (line.rfind("DATA", 0) == 0) {
          data = true;
          bytes = 0;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            keeping = keep_;
          }
          std::memcpy(tail, "\0\0\0\r\n", 5);  // the DATA line's own end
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
  std::atomic<std::size_t> lastMessage_{0};
  std::mutex mutex_;
  bool keep_ = false;
  std::string kept_;
  std::thread thread_;
};

struct Fixture {
  Sink sink;
  fs::path dir;
  std::string data;  // the attachment's bytes
  std::string attachment, eml, server;
  std::size_t messageBytes = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("postwick-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    data = vantor::bench::randomAttachment(kAttachment);
    attachment = (dir / "attachment.bin").string();
    std::ofstream(attachment, std::ios::binary) << data;
    const std::string msg = vantor::bench::messageWithAttachment(data);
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

// Undoes dot-stuffing and drops the terminating line of a message as the
// sink kept it.
std::string unstuff(std::string_view wire) {
  if (wire.ends_with("\r\n.\r\n")) wire.remove_suffix(3);
  std::string out;
  out.reserve(wire.size());
  bool lineStart = true;
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (!(lineStart && wire[i] == '.')) out += wire[i];
    lineStart = wire[i] == '\n';
  }
  return out;
}

// Decodes base64 text, skipping line ends; nullopt at any other stray byte.
std::optional<std::string> decodeBase64(std::string_view text) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char ch : text) {
    if (ch == '\r' || ch == '\n' || ch == '=') continue;
    const auto v = kAlphabet.find(ch);
    if (v == std::string_view::npos) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xff);
    }
  }
  return out;
}

// One untimed send by each sender with the sink holding the message: curl's
// must be the file it was given, Postwick's must carry the attachment's
// bytes. The sizes are kept to check every timed send by its byte count.
struct Expected {
  std::size_t postwick = 0, curl = 0;
};
Expected checkContent(Fixture& f) {
  Expected e;
  f.sink.keep();
  sendWithPostwick(f);
  const std::string ours = f.sink.kept();
  e.postwick = ours.size();
  const std::string message = unstuff(ours);
  const std::string partHead = "name=\"attachment.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const auto from = message.find(partHead);
  const auto to = from == std::string::npos ? from : message.find("\r\n--", from + partHead.size());
  if (to == std::string::npos) throw std::runtime_error("check: no attachment part in Postwick's message");
  const auto decoded =
      decodeBase64(std::string_view(message).substr(from + partHead.size(), to - from - partHead.size()));
  if (!decoded || *decoded != f.data) throw std::runtime_error("check: Postwick's attachment differs from the file");

  f.sink.keep();
  sendWithCurl(f);
  const std::string theirs = f.sink.kept();
  e.curl = theirs.size();
  std::ifstream in(f.eml, std::ios::binary);
  const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (unstuff(theirs) != file) throw std::runtime_error("check: curl's message differs from the file");
  return e;
}

// Per repetition, for the summary.
std::vector<double> postwickSeconds, curlSeconds, ratios;

// Both senders in every repetition, so the ratio compares runs made under
// the same machine load; the one that goes first changes every time. Wall
// time is ours; the counters carry both. Every send is checked by the byte
// count the sink saw, after its time was taken.
void BM_Attachment20MB_vs_curl(benchmark::State& state) {
  Fixture& f = fixture();
  static std::optional<Expected> expected;
  double ours = 0, curl = 0;
  try {
    if (!expected) expected = checkContent(f);
    for (auto _ : state) {
      const bool curlFirst = postwickSeconds.size() % 2 == 1;
      if (curlFirst) {
        curl = sendWithCurl(f);
        if (f.sink.lastMessageBytes() != expected->curl) throw std::runtime_error("curl: bytes lost");
      }
      ours = sendWithPostwick(f);
      if (f.sink.lastMessageBytes() != expected->postwick) throw std::runtime_error("Postwick: bytes lost");
      if (!curlFirst) {
        curl = sendWithCurl(f);
        if (f.sink.lastMessageBytes() != expected->curl) throw std::runtime_error("curl: bytes lost");
      }
      state.SetIterationTime(ours);
      postwickSeconds.push_back(ours);
      curlSeconds.push_back(curl);
      ratios.push_back(ours / curl);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["postwick_s"] = ours;
  state.counters["curl_s"] = curl;
  state.counters["ratio"] = ours / curl;
  state.counters["message_MB"] = static_cast<double>(f.messageBytes) / 1e6;
}
BENCHMARK(BM_Attachment20MB_vs_curl)
    ->Iterations(1)
    ->Repetitions(15)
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

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (!ratios.empty())
    std::printf("\n20 MB attachment, %zu sends each, medians: Postwick %.1f ms, curl %.1f ms, Postwick ÷ curl %.3f\n",
                ratios.size(), median(postwickSeconds) * 1e3, median(curlSeconds) * 1e3, median(ratios));
  benchmark::Shutdown();
  return 0;
}
