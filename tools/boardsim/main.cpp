// vantor-boardsim: a Modbus TCP analog input board on loopback, for tests and
// demos of the board control.
#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim_config.h"

namespace {

using Clock = std::chrono::steady_clock;

// gStop is set by the SIGINT/SIGTERM handler and gReport by the SIGUSR1 handler. Both are read and
// cleared only by Server::run, and volatile sig_atomic_t makes the handlers' writes visible to
// that loop.
volatile sig_atomic_t gStop = 0;
volatile sig_atomic_t gReport = 0;
void onSignal(int) { gStop = 1; }
void onReport(int) { gReport = 1; }

// A copy of a request held back by --delay-ms until its due time.
struct Pending {
  Clock::time_point due;
  std::vector<uint8_t> request;
};

// requests counts this connection's requests for --drop-after. pending holds delayed requests in
// arrival order, and since the delay is fixed their due times only grow.
struct Client {
  int fd = -1;
  long requests = 0;
  std::deque<Pending> pending;
};

// One libmodbus context serves every connection: its socket is switched with modbus_set_socket
// before each receive and reply. A single register mapping is refilled just before each answer.
// Callers must run open before run.
class Server {
 public:
  explicit Server(const boardsim::Config& c) : config_(c), rng_(c.seed) {
    // NaN marks a random walk that has not started yet; sample then starts it at its START value.
    walk_.fill(std::numeric_limits<double>::quiet_NaN());
  }
  ~Server() {
    for (auto& c : clients_) close(c.fd);
    if (listenFd_ >= 0) close(listenFd_);
    if (mapping_) modbus_mapping_free(mapping_);
    if (ctx_) modbus_free(ctx_);
  }

  // The host must be numeric and is tried as IPv4, then IPv6. Listening and accepting are done
  // here, so the libmodbus context is used only on sockets handed to it.
  bool open() {
    sockaddr_storage ss{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, config_.host.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(static_cast<uint16_t>(config_.port));
      len = sizeof *v4;
    } else if (inet_pton(AF_INET6, config_.host.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(static_cast<uint16_t>(config_.port));
      len = sizeof *v6;
    } else {
      std::fprintf(stderr, "vantor-boardsim: bad address %s\n", config_.host.c_str());
      return false;
    }
    listenFd_ = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail("socket");
    const int one = 1;
    // SO_REUSEADDR lets a restart bind a port that still has connections in TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) return fail("bind");
    // Refusing: the port stays bound but nobody listens, so connects get a reset.
    if (!config_.refuse && listen(listenFd_, 64) != 0) return fail("listen");
    // With --port 0 the kernel picked the port, and getsockname reads back which one.
    socklen_t got = len;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&ss), &got);
    port_ = ntohs(ss.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);

    ctx_ = modbus_new_tcp(nullptr, port_);
    // Only input registers are allocated, kRegisters of them.
    mapping_ = modbus_mapping_new(0, 0, 0, boardsim::kRegisters);
    if (!ctx_ || !mapping_) return fail("modbus");
    // Allows up to 200 ms between bytes of one request before modbus_receive gives up.
    modbus_set_byte_timeout(ctx_, 0, 200000);
    // Time zero for the sine and ramp sources.
    start_ = Clock::now();
    return true;
  }

  int port() const { return port_; }
  // Requests received on every connection since the start.
  long requests() const { return requests_; }

  // Each pass rebuilds the poll list from clients_, then waits until a socket is readable, a
  // delayed answer falls due, or a signal arrives.
  void run() {
    sigset_t none;
    sigemptyset(&none);
    while (!gStop) {
      if (gReport) {
        gReport = 0;
        std::printf("requests %ld\n", requests_);
        std::fflush(stdout);
      }
      std::vector<pollfd> fds;
      if (!config_.refuse) fds.push_back({listenFd_, POLLIN, 0});
      for (auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
      timespec ts{};
      // A null timeout makes ppoll wait with no limit when nothing is pending.
      timespec* tsp = nullptr;
      if (auto due = nextDue()) {
        // The value is in microseconds despite its name. For example, 1,500,000 becomes 1 s and
        // 500,000,000 ns. An overdue answer clamps to 0, so ppoll returns at once.
        const auto ms =
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::microseconds>(*due - Clock::now()).count());
        ts.tv_sec = static_cast<time_t>(ms / 1000000);
        ts.tv_nsec = static_cast<long>((ms % 1000000) * 1000);
        tsp = &ts;
      }
      // The empty mask unblocks the signals that main blocked, but only during this wait. A signal
      // therefore interrupts ppoll with EINTR, and the loop checks gStop again.
      const int rc = ppoll(fds.data(), fds.size(), tsp, &none);
      if (rc < 0) {
        if (errno == EINTR) continue;
        std::perror("vantor-boardsim: poll");
        return;
      }
      std::size_t i = 0;
      // The listening socket sits at index 0 only when not refusing, so client entries start at 1
      // or at 0.
      if (!config_.refuse) {
        if (fds[0].revents & POLLIN) acceptAll();
        i = 1;
      }
      // Readable descriptors are collected first because serve may drop a client and erase it from
      // clients_. Errors and hang-ups also count here; they make modbus_receive fail, and the
      // client is then dropped.
      std::vector<int> readable;
      for (; i < fds.size(); ++i)
        if (fds[i].revents) readable.push_back(fds[i].fd);
      for (int fd : readable) serve(fd);
      answerDue();
    }
  }

 private:
  bool fail(const char* what) {
    std::fprintf(stderr, "vantor-boardsim: %s: %s\n", what, std::strerror(errno));
    return false;
  }

  // fmt must take one int and one long, in that order.
  void log(const char* fmt, int a, long b = 0) {
    if (config_.verbose) {
      std::fprintf(stderr, fmt, a, b);
      std::fputc('\n', stderr);
    }
  }

  // The pointer points into clients_ and is invalidated by any push_back or erase, so callers look
  // the client up again after changes.
  Client* find(int fd) {
    for (auto& c : clients_)
      if (c.fd == fd) return &c;
    return nullptr;
  }

  void drop(int fd) {
    log("connection %d closed", fd);
    close(fd);
    std::erase_if(clients_, [fd](const Client& c) { return c.fd == fd; });
  }

  // The socket is non-blocking, so accept4 returns below 0 once no connection is waiting, which
  // ends the loop.
  void acceptAll() {
    for (;;) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      if (fd >= FD_SETSIZE) {  // the Modbus library waits with select()
        close(fd);
        continue;
      }
      const int one = 1;
      // Replies are small, so Nagle batching is turned off to send each one at once.
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      clients_.push_back(Client{fd, 0, {}});
      log("connection %d opened", fd);
    }
  }

  void serve(int fd) {
    Client* c = find(fd);
    if (!c) return;
    uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    modbus_set_socket(ctx_, fd);
    // Below 0 means a read error or a closed peer, and the connection is dropped. 0 leaves the
    // connection open with nothing to answer.
    const int n = modbus_receive(ctx_, req);
    if (n < 0) {
      drop(fd);
      return;
    }
    if (n == 0) return;
    ++c->requests;
    ++requests_;
    log("connection %d: request %ld", fd, c->requests);
    // A negative dropAfter turns this off. With 2, the first two requests are answered and the
    // third closes the connection unanswered.
    if (config_.dropAfter >= 0 && c->requests > config_.dropAfter) {
      drop(fd);
      return;
    }
    // The request is still counted but is never answered.
    if (config_.noAnswer) return;
    if (config_.delayMs > 0) {
      // The request is copied because req is a stack buffer that ends with this call.
      c->pending.push_back({Clock::now() + std::chrono::milliseconds(config_.delayMs), {req, req + n}});
      return;
    }
    answer(fd, req, n);
  }

  // Fills the registers that the request reads, then answers it.
  void answer(int fd, const uint8_t* req, int n) {
    // The function code follows the header, then the start address and the count, high byte first.
    // For example, start 2 and count 3 refill registers 2, 3 and 4, and register 4 is always set
    // to 0. Indices outside 0..kRegisters-1 are skipped here.
    const int header = modbus_get_header_length(ctx_);
    if (n >= header + 5 && req[header] == MODBUS_FC_READ_INPUT_REGISTERS) {
      const int addr = (req[header + 1] << 8) | req[header + 2];
      const int count = (req[header + 3] << 8) | req[header + 4];
      const double t = std::chrono::duration<double>(Clock::now() - start_).count();
      for (int r = std::max(addr, 0); r < std::min(addr + count, boardsim::kRegisters); ++r) {
        const auto i = static_cast<std::size_t>(r);
        mapping_->tab_input_registers[r] = r == 4 ? 0 : boardsim::sample(config_.sources[i], t, walk_[i], rng_);
      }
    }
    // Delayed answers come from answerDue, not serve, so the socket must be set here.
    modbus_set_socket(ctx_, fd);
    if (modbus_reply(ctx_, req, n, mapping_) < 0) drop(fd);
  }

  // Looking only at each queue's front is enough because every queue is in due order.
  std::optional<Clock::time_point> nextDue() const {
    std::optional<Clock::time_point> due;
    for (const auto& c : clients_)
      if (!c.pending.empty() && (!due || c.pending.front().due < *due)) due = c.pending.front().due;
    return due;
  }

  void answerDue() {
    const auto now = Clock::now();
    std::vector<int> fds;
    for (const auto& c : clients_)
      if (!c.pending.empty() && c.pending.front().due <= now) fds.push_back(c.fd);
    for (int fd : fds) {
      // The client is looked up on every round because answer may drop it. The loop ends when the
      // client is gone or its next request is not yet due.
      while (Client* c = find(fd)) {
        if (c->pending.empty() || c->pending.front().due > now) break;
        Pending p = std::move(c->pending.front());
        c->pending.pop_front();
        answer(fd, p.request.data(), static_cast<int>(p.request.size()));
      }
    }
  }

  boardsim::Config config_;
  std::mt19937 rng_;
  std::array<double, boardsim::kRegisters> walk_{};
  int listenFd_ = -1;
  int port_ = 0;
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  std::vector<Client> clients_;
  long requests_ = 0;
  Clock::time_point start_;
};

// Reads the whole file as bytes for parseArgs' --config. It returns false only if the file cannot
// be opened.
bool loadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("vantor-boardsim %s\n", VANTOR_VERSION);
    return 0;
  }
  boardsim::Config config;
  std::string error;
  // Bad arguments exit with status 2, and a failed open exits with status 1.
  if (!boardsim::parseArgs(std::vector<std::string>(argv + 1, argv + argc), config, error, loadFile)) {
    std::fprintf(stderr, "vantor-boardsim: %s\nTry --help.\n", error.c_str());
    return 2;
  }
  if (config.help) {
    std::fputs(boardsim::helpText(), stdout);
    return 0;
  }

  // Block the stop signals except while waiting, so that none is lost
  // between a check and the wait.
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sa.sa_handler = onReport;
  sigaction(SIGUSR1, &sa, nullptr);
  // Without this, writing to a peer that has closed would kill the process; now the write fails
  // and the reply path drops the connection.
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  // These stay blocked except inside ppoll, which unblocks them.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

  Server server(config);
  if (!server.open()) return 1;
  // An IPv6 host is printed in brackets so the port is unambiguous, for example [::1]:10001. With
  // port 0 the printed port is the one the kernel chose.
  const bool v6 = config.host.find(':') != std::string::npos;
  std::printf("listening on %s%s%s:%d\n", v6 ? "[" : "", config.host.c_str(), v6 ? "]" : "", server.port());
  if (config.refuse) std::printf("refusing connections\n");
  std::fflush(stdout);
  server.run();
  std::printf("requests %ld\n", server.requests());
  std::fflush(stdout);
  if (config.verbose) std::fprintf(stderr, "vantor-boardsim: stopped\n");
  return 0;
}
