#pragma once
// What both mail benches share: a 20 MB attachment sent through libpostwick
// (BSendMail) against libcurl sending the same message to the same local
// SMTP sink in the same process, alternating in every repetition.
//
// Both do the same work in the timed part: read the attachment file, encode
// it as base64 lines, send the multipart message (curl dot-stuffs it on the
// way). curl is handed a reader that writes the message BSendMail writes,
// byte for byte but for the Date, with a plain table encoder, a block of the
// file at a time as curl asks for more; so both messages have the same size.
// (curl's own MIME API is not the baseline: in curl 7.88 its base64 encoder
// hands the connection a few hundred bytes at a time, and the send takes
// about eight times as long as this one.)
//
// One untimed send of each is kept by the sink and checked (the subject, the
// text part, and the attachment decodes to the file's bytes); every timed
// send is checked by the byte count the sink saw, after its time was taken.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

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
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "postwick.h"

extern char** environ;

namespace vantor::bench::mail {

namespace fs = std::filesystem;

inline constexpr std::size_t kAttachment = 20u * 1024 * 1024;

inline std::string randomAttachment(std::size_t size) {
  std::string data(size, '\0');
  std::mt19937_64 rng(7);
  for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
    const auto v = rng();
    std::memcpy(&data[i], &v, 8);
  }
  return data;
}

// An SMTP server on 127.0.0.1 that takes every message and throws it away.
// With a TLS context it speaks TLS from the first byte and wants AUTH (PLAIN
// or LOGIN, any password) before MAIL. On the timed path it only counts the
// bytes of DATA and looks for its end; keep() has it hold the next message
// for a content check outside the timed sends.
class Sink {
 public:
  explicit Sink(SSL_CTX* tls = nullptr) : tls_(tls) {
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
  // included; 0 after forget().
  std::size_t lastMessageBytes() const { return lastMessage_; }
  void forget() { lastMessage_ = 0; }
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
  struct Connection {
    int fd;
    SSL* ssl;
    ssize_t read(char* p, std::size_t n) const {
      return ssl ? SSL_read(ssl, p, static_cast<int>(n)) : ::recv(fd, p, n, 0);
    }
    void say(const char* s) const {
      if (ssl) SSL_write(ssl, s, static_cast<int>(std::strlen(s)));
      else (void)!::send(fd, s, std::strlen(s), MSG_NOSIGNAL);
    }
  };

  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      timeval tv{30, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      ::setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      // Replies go out at once, not held back for the sender's delayed ACK.
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      if (tls_) {
        SSL* ssl = SSL_new(tls_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) session({c, ssl});
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ERR_clear_error();
      } else {
        session({c, nullptr});
      }
      ::close(c);
    }
  }

  // The last five bytes of the data so far, after `n` more at `p`.
  static void shiftTail(char (&tail)[5], const char* p, std::size_t n) {
    if (n >= 5) {
      std::memcpy(tail, p + n - 5, 5);
    } else {
      std::memmove(tail, tail + n, 5 - n);
      std::memcpy(tail + 5 - n, p, n);
    }
  }

  void session(const Connection& c) {
    c.say("220 sink ESMTP\r\n");
    std::vector<char> buf(1 << 18);
    std::string line;
    bool data = false, keeping = false, loggedIn = !tls_;
    int authStep = 0;  // lines still due for an AUTH in progress
    std::size_t bytes = 0;
    char tail[5] = {};  // last bytes of the message so far
    for (;;) {
      const ssize_t n = c.read(buf.data(), buf.size());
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
            c.say("250 stored\r\n");
          }
          break;
        }
        const char ch = *at++;
        if (ch != '\n') {
          line += ch;
          continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (authStep > 0) {
          if (--authStep == 0) {
            loggedIn = true;
            c.say("235 ok\r\n");
          } else {
            c.say("334 UGFzc3dvcmQ6\r\n");
          }
        } else if (line.rfind("EHLO", 0) == 0) {
          c.say(tls_ ? "250-sink\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n" : "250 sink\r\n");
        } else if (line.rfind("HELO", 0) == 0) {
          c.say("250 sink\r\n");
        } else if (line.rfind("AUTH PLAIN ", 0) == 0) {
          loggedIn = true;
          c.say("235 ok\r\n");
        } else if (line == "AUTH PLAIN") {
          authStep = 1;
          c.say("334 \r\n");
        } else if (line.rfind("AUTH LOGIN", 0) == 0) {
          authStep = 2;
          c.say("334 VXNlcm5hbWU6\r\n");
        } else if (line.rfind("MAIL", 0) == 0 && !loggedIn) {
          c.say("530 5.7.0 Authentication required\r\n");
        } else if (line.rfind("DATA", 0) == 0) {
          data = true;
          bytes = 0;
          {
            std::lock_guard<std::mutex> lock(mutex_);
            keeping = keep_;
          }
          std::memcpy(tail, "\0\0\0\r\n", 5);  // the DATA line's own end
          c.say("354 go\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
          c.say("221 bye\r\n");
          return;
        } else {
          c.say("250 ok\r\n");
        }
        line.clear();
      }
    }
  }

  SSL_CTX* tls_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> lastMessage_{0};
  std::mutex mutex_;
  bool keep_ = false;
  std::string kept_;
  std::thread thread_;
};

// Runs a command quietly and returns its exit status (-1 when it did not
// end normally).
inline int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int r = ::posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The attachment, the sink and how each sender reaches it. With TLS: a
// certificate made by the openssl command, trusted by both senders as their
// CA (POSTWICK_CA_FILE, CURLOPT_CAINFO), and one netrc file with the login
// for both (NETRC, CURLOPT_NETRC_FILE).
struct Fixture {
  bool tls;
  fs::path dir;
  std::string data, attachment, cert, key, netrc;
  std::string server, url;  // Postwick's server text, curl's URL
  SSL_CTX* ctx = nullptr;
  std::unique_ptr<Sink> sink;

  explicit Fixture(bool withTls) : tls(withTls) {
    dir = fs::temp_directory_path() / ("postwick-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    data = randomAttachment(kAttachment);
    attachment = (dir / "attachment.bin").string();
    std::ofstream(attachment, std::ios::binary) << data;
    if (tls) {
      cert = (dir / "cert.pem").string();
      key = (dir / "key.pem").string();
      if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
               key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"}) !=
          0)
        throw std::runtime_error("openssl cannot make the certificate");
      ctx = SSL_CTX_new(TLS_server_method());
      if (!ctx || SSL_CTX_use_certificate_file(ctx, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("sink: cannot load the certificate");
      netrc = (dir / "netrc").string();
      std::ofstream(netrc) << "machine 127.0.0.1 login bench password \"bench pass\"\n";
      ::chmod(netrc.c_str(), 0600);
      ::setenv("NETRC", netrc.c_str(), 1);
      ::setenv("POSTWICK_CA_FILE", cert.c_str(), 1);
    }
    sink = std::make_unique<Sink>(ctx);
    const std::string port = std::to_string(sink->port());
    server = tls ? "smtps://127.0.0.1:" + port : "127.0.0.1\t" + port;
    url = (tls ? "smtps://127.0.0.1:" : "smtp://127.0.0.1:") + port;
  }
  ~Fixture() {
    sink.reset();
    SSL_CTX_free(ctx);
    fs::remove_all(dir);
  }
};

inline double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline double sendWithPostwick(const Fixture& f) {
  char error[POSTWICK_ERROR_SIZE];
  const auto t0 = std::chrono::steady_clock::now();
  const int ok =
      BSendMail(f.server.c_str(), "b@example.com", "a@example.com", "bench", "body", f.attachment.c_str(), error);
  const double s = seconds(t0);
  if (!ok) throw std::runtime_error(std::string("BSendMail: ") + error);
  return s;
}

// Appends data as base64 lines of 51 input bytes (68 characters), each ended
// by CR LF: a plain table encoder, the baseline's own.
inline void appendBase64Lines(std::string& out, const unsigned char* p, std::size_t n) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::size_t kLine = 51;
  const std::size_t at = out.size();
  out.resize(at + (n + 2) / 3 * 4 + (n + kLine - 1) / kLine * 2);
  char* o = out.data() + at;
  while (n > 0) {
    const std::size_t line = std::min(n, kLine);
    std::size_t i = 0;
    for (; i + 3 <= line; i += 3) {
      const std::uint32_t v = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
      *o++ = kAlphabet[v >> 18];
      *o++ = kAlphabet[v >> 12 & 63];
      *o++ = kAlphabet[v >> 6 & 63];
      *o++ = kAlphabet[v & 63];
    }
    if (i < line) {
      const std::uint32_t v = std::uint32_t{p[i]} << 16 | (i + 1 < line ? std::uint32_t{p[i + 1]} << 8 : 0);
      *o++ = kAlphabet[v >> 18];
      *o++ = kAlphabet[v >> 12 & 63];
      *o++ = i + 1 < line ? kAlphabet[v >> 6 & 63] : '=';
      *o++ = '=';
    }
    *o++ = '\r';
    *o++ = '\n';
    p += line;
    n -= line;
  }
}

// The message as curl sends it, made while curl reads it: the header lines,
// the text part and the attachment part with the lines, boundary and part
// headers of BSendMail (only the Date differs), the file read and encoded a
// block at a time as curl asks for more.
class MessageReader {
 public:
  explicit MessageReader(const std::string& attachment) : fd_(::open(attachment.c_str(), O_RDONLY | O_CLOEXEC)) {
    pending_ =
        "Date:  Sun, 05 Jan 2025 09:03:04 +0900\r\nTo:  b@example.com\r\n"
        "From: a@example.com\r\nSubject: bench\r\nMIME-Version: 1.0\r\n"
        "X-Mail-Agent: POSTWICK DLL  Jan 26 1999  by Oranel\r\n"
        "Content-Type: multipart/mixed; boundary=\"PtErOdAcTyL\"\r\n\r\n--PtErOdAcTyL\r\n"
        "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nbody\r\n"
        "\r\n--PtErOdAcTyL\r\nContent-Type: application/octet-stream;\r\n name=\"attachment.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n";
  }
  ~MessageReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool opened() const { return fd_ >= 0; }
  static std::size_t read(char* to, std::size_t size, std::size_t count, void* self) {
    return static_cast<MessageReader*>(self)->fill(to, size * count);
  }

 private:
  std::size_t fill(char* to, std::size_t room) {
    std::size_t given = 0;
    while (given < room) {
      if (at_ == pending_.size() && !refill()) break;
      const std::size_t n = std::min(room - given, pending_.size() - at_);
      std::memcpy(to + given, pending_.data() + at_, n);
      at_ += n;
      given += n;
    }
    return given;
  }
  bool refill() {
    if (done_) return false;
    pending_.clear();
    at_ = 0;
    const ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n > 0) appendBase64Lines(pending_, reinterpret_cast<const unsigned char*>(block_.data()), n);
    if (n <= 0) {
      pending_ = "\r\n--PtErOdAcTyL--\r\n";
      done_ = true;
    }
    return true;
  }
  int fd_;
  std::vector<char> block_ = std::vector<char>(51 * 4096);  // whole lines
  std::string pending_;
  std::size_t at_ = 0;
  bool done_ = false;
};

// The same message through libcurl: a new handle and connection per send, as
// BSendMail makes its own; curl reads the message from MessageReader, which
// encodes the file as it goes.
inline double sendWithCurl(const Fixture& f) {
  const auto t0 = std::chrono::steady_clock::now();
  MessageReader message(f.attachment);
  if (!message.opened()) throw std::runtime_error("curl: cannot open the attachment");
  CURL* h = curl_easy_init();
  if (!h) throw std::runtime_error("curl_easy_init failed");
  curl_slist* rcpt = curl_slist_append(nullptr, "<b@example.com>");
  curl_easy_setopt(h, CURLOPT_URL, f.url.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, "<a@example.com>");
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &MessageReader::read);
  curl_easy_setopt(h, CURLOPT_READDATA, &message);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 120L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (f.tls) {
    curl_easy_setopt(h, CURLOPT_CAINFO, f.cert.c_str());
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_REQUIRED));
    curl_easy_setopt(h, CURLOPT_NETRC_FILE, f.netrc.c_str());
  }
  const CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(h);
  const double s = seconds(t0);
  if (rc != CURLE_OK) throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(rc));
  return s;
}

// Undoes dot-stuffing and drops the terminating line of a message as the
// sink kept it.
inline std::string unstuff(std::string_view wire) {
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
inline std::optional<std::string> decodeBase64(std::string_view text) {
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

// Checks a message as the sink kept it: the subject, a text part "body" and
// a base64 part that decodes to the attachment's bytes.
inline void checkMessage(const std::string& wire, const std::string& data, const char* who) {
  const std::string message = unstuff(wire);
  auto fail = [&](const char* what) { throw std::runtime_error(std::string("check: ") + who + ": " + what); };
  const auto headEnd = message.find("\r\n\r\n");
  if (headEnd == std::string::npos || message.find("\r\nSubject: bench\r\n") > headEnd) fail("no subject");
  if (message.find("Content-Type: text/plain") == std::string::npos ||
      message.find("\r\n\r\nbody\r\n") == std::string::npos)
    fail("no text part");
  const auto encoding = message.find("Content-Transfer-Encoding: base64\r\n");
  const auto from = encoding == std::string::npos ? encoding : message.find("\r\n\r\n", encoding);
  const auto to = from == std::string::npos ? from : message.find("\r\n--", from + 4);
  if (to == std::string::npos) fail("no attachment part");
  const auto decoded = decodeBase64(std::string_view(message).substr(from + 4, to - from - 4));
  if (!decoded || *decoded != data) fail("the attachment differs from the file");
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Per repetition, for the summary.
struct Results {
  std::size_t postwickBytes = 0, curlBytes = 0;  // of one message each, checked in every send
  std::vector<double> postwick, curl, ratios;
};

// Both senders in every repetition, so the ratio compares runs made under
// the same machine load; the one that goes first changes every time. Wall
// time is Postwick's; the counters carry both.
inline void sendBoth(benchmark::State& state, Fixture& f, Results& r) {
  try {
    if (r.postwickBytes == 0) {
      f.sink->keep();
      sendWithPostwick(f);
      std::string wire = f.sink->kept();
      r.postwickBytes = wire.size();
      checkMessage(wire, f.data, "Postwick");
      f.sink->keep();
      sendWithCurl(f);
      wire = f.sink->kept();
      r.curlBytes = wire.size();
      checkMessage(wire, f.data, "curl");
    }
    double ours = 0, curl = 0;
    auto timed = [&](bool postwick) {
      f.sink->forget();
      const double t = postwick ? sendWithPostwick(f) : sendWithCurl(f);
      if (f.sink->lastMessageBytes() != (postwick ? r.postwickBytes : r.curlBytes))
        throw std::runtime_error(postwick ? "Postwick: bytes lost" : "curl: bytes lost");
      (postwick ? ours : curl) = t;
    };
    for (auto _ : state) {
      const bool curlFirst = r.ratios.size() % 2 == 1;
      timed(!curlFirst);
      timed(curlFirst);
      state.SetIterationTime(ours);
      r.postwick.push_back(ours);
      r.curl.push_back(curl);
      r.ratios.push_back(ours / curl);
    }
    state.counters["postwick_s"] = ours;
    state.counters["curl_s"] = curl;
    state.counters["ratio"] = ours / curl;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

inline void printSummary(const char* title, const Results& r) {
  if (r.ratios.empty()) return;
  std::printf(
      "\n%s, 20 MB attachment, %zu sends each (messages of %zu bytes from Postwick, %zu from curl, each send checked)\n"
      "  medians: Postwick %.1f ms, curl %.1f ms; Postwick ÷ curl (median of the ratio per repetition) %.3f\n",
      title, r.ratios.size(), r.postwickBytes, r.curlBytes, median(r.postwick) * 1e3, median(r.curl) * 1e3,
      median(r.ratios));
}

// Set-up for a bench's main(): libcurl's global state, and a sender that
// hangs up early must not end the program through the sink's writes.
inline void initialise() {
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

}  // namespace vantor::bench::mail
