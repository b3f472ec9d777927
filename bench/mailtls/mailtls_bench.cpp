// A 20 MB attachment sent over smtps:// with a login by libpostwick, against
// curl sending a message of the same size over smtps:// with the same login
// to the same local TLS sink, in the same repetitions.
//
//   bench_mailtls     (prints both medians and their ratio)
//
// The sink (a thread of this program) speaks TLS from the first byte,
// requires AUTH (PLAIN or LOGIN, any password) and only counts the bytes of
// each message. Its certificate is made at start by the openssl command;
// both senders trust it as their CA (POSTWICK_CA_FILE, curl --cacert) and
// take the login from the same netrc file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mail_message.h"
#include "postwick.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kAttachment = 20u * 1024 * 1024;

int run(std::vector<std::string> args, bool quiet = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int r = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The SMTP server over TLS on 127.0.0.1.
class TlsSink {
 public:
  TlsSink(const std::string& cert, const std::string& key) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate_file(ctx_, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1)
      throw std::runtime_error("sink: cannot load the certificate");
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
  ~TlsSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
    SSL_CTX_free(ctx_);
  }
  int port() const { return port_; }
  std::size_t lastMessageBytes() const { return last_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      timeval tv{30, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // Replies go out at once, not held back for the sender's delayed ACK.
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) session(ssl);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ERR_clear_error();
      ::close(c);
    }
  }

  static void say(SSL* ssl, const char* s) { SSL_write(ssl, s, static_cast<int>(std::strlen(s))); }

  void session(SSL* ssl) {
    say(ssl, "220 sink ESMTP\r\n");
    std::vector<char> buf(1 << 18);
    std::string line, pending;
    bool data = false, loggedIn = false;
    int authStep = 0;  // lines still due for an AUTH in progress
    std::size_t bytes = 0;
    char tail[4] = {};  // the last bytes of the message so far
    for (;;) {
      const int n = SSL_read(ssl, buf.data(), static_cast<int>(buf.size()));
      if (n <= 0) return;
      std::string_view in(buf.data(), static_cast<std::size_t>(n));
      while (!in.empty()) {
        if (data) {
          // The end "\r\n.\r\n" within this block, or across its start.
          std::string joined(tail, 4);
          joined.append(in.substr(0, std::min<std::size_t>(in.size(), 4)));
          std::size_t end = std::string::npos;
          if (const auto j = joined.find("\r\n.\r\n"); j != std::string::npos) end = j + 5 - 4;
          else if (const auto k = in.find("\r\n.\r\n"); k != std::string::npos) end = k + 5;
          const std::size_t take = end == std::string::npos ? in.size() : end;
          bytes += take;
          const std::string_view taken = in.substr(0, take);
          if (taken.size() >= 4) std::memcpy(tail, taken.data() + taken.size() - 4, 4);
          else {
            std::string t(tail, 4);
            t.append(taken);
            std::memcpy(tail, t.data() + t.size() - 4, 4);
          }
          in.remove_prefix(take);
          if (end != std::string::npos) {
            data = false;
            last_ = bytes;
            say(ssl, "250 stored\r\n");
          }
          continue;
        }
        const auto nl = in.find('\n');
        line.append(in.substr(0, nl));
        if (nl == std::string_view::npos) break;
        in.remove_prefix(nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (authStep > 0) {
          --authStep;
          if (authStep == 0) {
            loggedIn = true;
            say(ssl, "235 ok\r\n");
          } else {
            say(ssl, "334 UGFzc3dvcmQ6\r\n");
          }
        } else if (line.rfind("EHLO", 0) == 0) {
          say(ssl, "250-sink\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n");
        } else if (line.rfind("AUTH PLAIN ", 0) == 0) {
          loggedIn = true;
          say(ssl, "235 ok\r\n");
        } else if (line == "AUTH PLAIN") {
          authStep = 1;
          say(ssl, "334 \r\n");
        } else if (line.rfind("AUTH LOGIN", 0) == 0) {
          authStep = 2;
          say(ssl, "334 VXNlcm5hbWU6\r\n");
        } else if (line.rfind("MAIL", 0) == 0 && !loggedIn) {
          say(ssl, "530 5.7.0 Authentication required\r\n");
        } else if (line.rfind("DATA", 0) == 0) {
          data = true;
          bytes = 0;
          std::memcpy(tail, "\0\0\r\n", 4);
          say(ssl, "354 go\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
          say(ssl, "221 bye\r\n");
          return;
        } else {
          say(ssl, "250 ok\r\n");
        }
        line.clear();
      }
    }
  }

  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> last_{0};
  std::thread thread_;
};

struct Fixture {
  fs::path dir;
  std::string cert, key, netrc, attachment, eml, server, url;
  std::size_t messageBytes = 0;
  std::unique_ptr<TlsSink> sink;
  std::vector<double> ours, curl;
  std::size_t oursBytes = 0, curlBytes = 0;

  Fixture() {
    dir = fs::temp_directory_path() / ("postwick-tlsbench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    cert = (dir / "cert.pem").string();
    key = (dir / "key.pem").string();
    if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            true) != 0)
      throw std::runtime_error("openssl cannot make the certificate");
    sink = std::make_unique<TlsSink>(cert, key);

    netrc = (dir / "netrc").string();
    std::ofstream(netrc) << "machine 127.0.0.1 login bench password \"bench pass\"\n";
    ::chmod(netrc.c_str(), 0600);
    ::setenv("NETRC", netrc.c_str(), 1);
    ::setenv("POSTWICK_CA_FILE", cert.c_str(), 1);

    std::string data = vantor::bench::randomAttachment(kAttachment);
    attachment = (dir / "attachment.bin").string();
    std::ofstream(attachment, std::ios::binary) << data;
    const std::string msg = vantor::bench::messageWithAttachment(data);
    messageBytes = msg.size();
    eml = (dir / "message.eml").string();
    std::ofstream(eml, std::ios::binary) << msg;
    server = "smtps://127.0.0.1:" + std::to_string(sink->port());
    url = server;
  }
  ~Fixture() {
    sink.reset();
    fs::remove_all(dir);
  }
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
  f.oursBytes = f.sink->lastMessageBytes();
  return s;
}

double sendWithCurl(Fixture& f) {
  const auto t0 = std::chrono::steady_clock::now();
  const int status = run({"curl", "-s", "-S", "--max-time", "120", f.url, "--cacert", f.cert, "--netrc-file", f.netrc,
                          "--mail-from", "a@example.com", "--mail-rcpt", "b@example.com", "--upload-file", f.eml});
  const double s = seconds(t0);
  if (status != 0) throw std::runtime_error("curl failed");
  f.curlBytes = f.sink->lastMessageBytes();
  return s;
}

// Both senders in every repetition, so the ratio compares runs made under
// the same machine load. Wall time is ours; the counters carry both.
void BM_Smtps20MB_vs_curl(benchmark::State& state) {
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
  f.ours.push_back(ours);
  f.curl.push_back(curl);
  state.counters["postwick_s"] = ours;
  state.counters["curl_s"] = curl;
  state.counters["ratio"] = ours / curl;
}
BENCHMARK(BM_Smtps20MB_vs_curl)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The sink writes with OpenSSL's socket I/O; a sender that hangs up after
  // QUIT must not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  Fixture& f = fixture();
  if (!f.ours.empty()) {
    const double o = median(f.ours), c = median(f.curl);
    std::printf(
        "\nsmtps:// with login, 20 MB attachment (%.1f MB message; sink counted %zu bytes from postwick, %zu from "
        "curl)\n"
        "  postwick median %.1f ms, curl median %.1f ms, ratio %.3f (target <= 1.2)\n",
        f.messageBytes / 1e6, f.oursBytes, f.curlBytes, o * 1e3, c * 1e3, o / c);
  }
  benchmark::Shutdown();
  return 0;
}
