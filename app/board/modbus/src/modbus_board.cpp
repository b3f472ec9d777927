/*
 * Reads analog channels of Modbus TCP boards through libmodbus. A board address is parsed into a
 * canonical key, and one libmodbus context per key is kept in a most-recently-used list. The TCP
 * connection is opened here with a non-blocking connect bounded by the connect time-out, and the
 * socket is then handed to libmodbus. Both read calls check the channel and address, then go
 * through readRegisters, which gets a connection from connectionFor and maps errno to the board
 * error numbers. Every failure except a Modbus exception drops the connection.
 */
#include "vantor/board/modbus_board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vantor {

namespace {

constexpr int kAnalogPort = 5;
constexpr int kMaxReading = 1023;
constexpr int kMaxTimeoutMs = 1000;
// Registers one read of input registers may ask for (Modbus application protocol).
constexpr int kMaxRegisters = 125;

// Values below 1 become 1 and values above 1000 become 1000; for example, 0 gives 1 and 5000 gives
// 1000.
int clampTimeout(int ms) { return std::clamp(ms, 1, kMaxTimeoutMs); }

// Channel 4 and anything above 5 are rejected.
bool validChannel(int channel) { return (channel >= 0 && channel <= 3) || channel == 5; }

// A board address as text: surrounding blanks are ignored; only numeric IPv4
// or IPv6 addresses are taken, so that no read ever waits on a name lookup.
struct ParsedAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
  std::string key;  // canonical text, one per board
};

bool parseAddress(const std::string& text, int port, ParsedAddress& out) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const auto last = text.find_last_not_of(" \t");
  std::string host = text.substr(first, last - first + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.find('\0') != std::string::npos) return false;

  char canon[INET6_ADDRSTRLEN] = {};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    out.len = sizeof(sockaddr_in);
    inet_ntop(AF_INET, &v4->sin_addr, canon, sizeof canon);
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    out.len = sizeof(sockaddr_in6);
    inet_ntop(AF_INET6, &v6->sin6_addr, canon, sizeof canon);
  } else {
    return false;
  }
  // The key is compared in connectionFor to find a kept connection, and connectTo parses it again
  // to connect.
  out.key = canon;
  return true;
}

int connectErrno(int err) {
  switch (err) {
    case ECONNREFUSED: return kBoardErrRefused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
    case EACCES:
    case EPERM: return kBoardErrUnreachable;
    case ETIMEDOUT: return kBoardErrConnectTimeout;
    case ECONNRESET:
    case ECONNABORTED: return kBoardErrConnectionLost;
    default: return kBoardErrSystem;
  }
}

// Exception answers arrive from libmodbus as its range of exception errno values, from illegal
// function to gateway target; those are checked before the plain system errno values.
int readErrno(int err) {
  if (err >= EMBXILFUN && err <= EMBXGTAR) return kBoardErrException;
  if (err == EMBUNKEXC) return kBoardErrException;
  if (err == EMBBADCRC || err == EMBBADDATA || err == EMBBADEXC || err == EMBMDATA || err == EMBBADSLAVE)
    return kBoardErrProtocol;
  switch (err) {
    case ETIMEDOUT: return kBoardErrTimeout;
    case ECONNRESET:
    case EPIPE:
    case ECONNABORTED:
    case ENOTCONN: return kBoardErrConnectionLost;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN: return kBoardErrUnreachable;
    default: return kBoardErrSystem;
  }
}

// True when a kept connection has something to read before we asked: the
// board closed it, reset it, or sent bytes nobody waits for.
bool stale(int fd) {
  pollfd p{fd, POLLIN, 0};
  const int rc = poll(&p, 1, 0);
  return rc != 0;  // readable, hung up, error, or poll failure
}

}  // namespace

const char* boardErrorText(int error) {
  switch (error) {
    case kBoardOk: return "ok";
    case kBoardErrBadChannel: return "bad port or channel";
    case kBoardErrBadAddress: return "bad board address";
    case kBoardErrRefused: return "connection refused";
    case kBoardErrUnreachable: return "board unreachable";
    case kBoardErrConnectTimeout: return "connect time-out";
    case kBoardErrTimeout: return "response time-out";
    case kBoardErrConnectionLost: return "connection lost";
    case kBoardErrException: return "Modbus exception";
    case kBoardErrProtocol: return "protocol error";
    case kBoardErrBadValue: return "value out of range";
    case kBoardErrSystem: return "system error";
    default: return "unknown error";
  }
}

// Owns its libmodbus context; only drop closes and frees it.
struct ModbusBoardControl::Connection {
  std::string key;
  modbus_t* ctx = nullptr;
};

ModbusBoardControl::ModbusBoardControl() : ModbusBoardControl(ModbusBoardSettings{}) {}

ModbusBoardControl::ModbusBoardControl(const ModbusBoardSettings& settings) : settings_(settings) {
  settings_.connectTimeoutMs = clampTimeout(settings_.connectTimeoutMs);
  settings_.responseTimeoutMs = clampTimeout(settings_.responseTimeoutMs);
  // A limit of 0 becomes 1, so the eviction loop in connectionFor never drops the connection it
  // has just pushed.
  settings_.maxConnections = std::max<std::size_t>(settings_.maxConnections, 1);
}

ModbusBoardControl::~ModbusBoardControl() { closeAll(); }

void ModbusBoardControl::setAddress(const std::string& address) { address_ = address; }

// Each drop removes the front element, so the loop ends.
void ModbusBoardControl::closeAll() {
  while (!connections_.empty()) drop(&connections_.front());
}

// Removes the element by its address. After this call `c` points at freed memory and must not be
// used again.
void ModbusBoardControl::drop(Connection* c) {
  if (c->ctx) {
    modbus_close(c->ctx);
    modbus_free(c->ctx);
    c->ctx = nullptr;
  }
  connections_.remove_if([c](const Connection& x) { return &x == c; });
}

// Opens a TCP connection with a bounded wait. Returns 0 and the socket, or an
// error number.
int ModbusBoardControl::connectTo(const std::string& text, int& fdOut) {
  ParsedAddress a;
  if (!parseAddress(text, settings_.port, a)) return kBoardErrBadAddress;
  // Non-blocking, so connect returns EINPROGRESS and the wait can be bounded by poll instead of
  // the system's own connect time-out.
  const int fd = socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kBoardErrSystem;
  if (fd >= FD_SETSIZE) {  // the Modbus library waits with select()
    close(fd);
    return kBoardErrSystem;
  }
  const int one = 1;
  // Small request frames go out at once; the result of setsockopt is not checked.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  int err = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a.addr), a.len) != 0) {
    if (errno != EINPROGRESS) {
      err = connectErrno(errno);
    } else {
      using clock = std::chrono::steady_clock;
      // The deadline is fixed once, so EINTR restarts do not stretch the total wait. With 1000 ms
      // and an interruption after 400 ms, the next poll waits 600 ms.
      const auto deadline = clock::now() + std::chrono::milliseconds(settings_.connectTimeoutMs);
      for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) {
          err = kBoardErrConnectTimeout;
          break;
        }
        pollfd p{fd, POLLOUT, 0};
        const int rc = poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc < 0) {
          err = kBoardErrSystem;
          break;
        }
        if (rc == 0) continue;  // the loop head decides on the deadline
        int soErr = 0;
        socklen_t len = sizeof soErr;
        // The socket becomes writable whether the connect succeeded or failed; SO_ERROR tells
        // which.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) soErr = errno;
        if (soErr != 0) err = connectErrno(soErr);
        break;
      }
    }
  }
  if (err != 0) {
    close(fd);
    return err;
  }
  fdOut = fd;
  return 0;
}

// Returns the connection at the front of the list. `fresh` tells readRegisters whether it was made
// just now, which decides the one retry.
ModbusBoardControl::Connection* ModbusBoardControl::connectionFor(const std::string& key, int& error, bool& fresh) {
  error = 0;
  fresh = false;
  auto it = std::find_if(connections_.begin(), connections_.end(), [&](const Connection& c) { return c.key == key; });
  if (it != connections_.end()) {
    if (!stale(modbus_get_socket(it->ctx))) {
      // Moves the element to the front without copying, keeping most-recently-used order.
      connections_.splice(connections_.begin(), connections_, it);
      return &connections_.front();
    }
    drop(&*it);
  }

  int fd = -1;
  error = connectTo(key, fd);
  if (error != 0) return nullptr;
  // The context gets no address of its own; it only uses the socket set just below, and the shown
  // code never calls modbus_connect on it.
  modbus_t* ctx = modbus_new_tcp(nullptr, settings_.port);
  if (!ctx) {
    close(fd);
    error = kBoardErrSystem;
    return nullptr;
  }
  modbus_set_socket(ctx, fd);
  modbus_set_slave(ctx, settings_.unitId);
  // libmodbus does not reconnect or flush by itself, so every failure reaches readRegisters, which
  // drops the connection.
  modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_NONE);
  const int ms = settings_.responseTimeoutMs;
  // Splits milliseconds into seconds and microseconds: 1000 gives 1 s and 0 µs, 250 gives 0 s and
  // 250000 µs.
  modbus_set_response_timeout(ctx, static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>((ms % 1000) * 1000));
  ++connects_;
  fresh = true;
  connections_.push_front(Connection{key, ctx});
  while (connections_.size() > settings_.maxConnections) drop(&connections_.back());
  return &connections_.front();
}

int ModbusBoardControl::readRegisters(const std::string& key, int first, int count, std::uint16_t* out) {
  // Runs at most twice; the second pass happens only after a lost connection on a kept one in the
  // first pass.
  for (int attempt = 0;; ++attempt) {
    int error = 0;
    bool fresh = false;
    Connection* c = connectionFor(key, error, fresh);
    if (!c) return error;

    errno = 0;
    const int rc = modbus_read_input_registers(c->ctx, first, count, out);
    if (rc == count) return kBoardOk;
    // A non-negative count that differs from the one asked for is a mismatched answer.
    error = rc < 0 ? readErrno(errno) : kBoardErrProtocol;
    if (error == kBoardErrException) return error;  // the exchange itself went well
    drop(c);
    // A kept connection that the board closed meanwhile: try once afresh.
    if (error == kBoardErrConnectionLost && !fresh && attempt == 0) continue;
    return error;
  }
}

BoardReading ModbusBoardControl::readAnalog(int port, int channel) {
  // The channel is checked before the address, so a bad channel reports kBoardErrBadChannel even
  // when the address is bad too.
  if (port != kAnalogPort || !validChannel(channel)) return {0, kBoardErrBadChannel};
  ParsedAddress parsed;
  // setAddress stores the raw text, so it is parsed on every read.
  if (!parseAddress(address_, settings_.port, parsed)) return {0, kBoardErrBadAddress};
  uint16_t reg = 0;
  const int error = readRegisters(parsed.key, channel, 1, &reg);
  if (error != kBoardOk) return {0, error};
  // A complete exchange: the connection stays usable even for a bad value.
  if (reg > kMaxReading) return {0, kBoardErrBadValue};
  return {static_cast<int>(reg), kBoardOk};
}

std::vector<BoardReading> ModbusBoardControl::readAnalogChannels(int port, const std::vector<int>& channels) {
  // Invalid entries keep this default and need no further work.
  std::vector<BoardReading> readings(channels.size(), BoardReading{0, kBoardErrBadChannel});
  // Starting at 125 works because any valid channel is at most 5; a high of -1 means no valid
  // channel was given.
  int low = kMaxRegisters, high = -1;
  for (int c : channels) {
    if (port != kAnalogPort || !validChannel(c)) continue;
    low = std::min(low, c);
    high = std::max(high, c);
  }
  if (high < 0) return readings;
  ParsedAddress parsed;
  if (!parseAddress(address_, settings_.port, parsed)) {
    for (std::size_t i = 0; i < channels.size(); ++i)
      if (port == kAnalogPort && validChannel(channels[i])) readings[i] = {0, kBoardErrBadAddress};
    return readings;
  }
  // The registers from the lowest channel to the highest, in requests of at
  // most the protocol's 125 registers.
  std::vector<uint16_t> regs(static_cast<std::size_t>(high - low + 1));
  std::vector<int> errors(regs.size(), kBoardOk);
  // Channels {5, 1} give low 1 and high 5, so a single request reads registers 1 to 5, including
  // 4, which nobody asked for.
  for (int first = low; first <= high; first += kMaxRegisters) {
    const int count = std::min(kMaxRegisters, high - first + 1);
    const int error = readRegisters(parsed.key, first, count, &regs[static_cast<std::size_t>(first - low)]);
    if (error == kBoardErrException && count > 1) {
      // The board refuses the span (a register between the channels it does
      // not have): each channel of it on its own.
      for (std::size_t i = 0; i < channels.size(); ++i)
        if (channels[i] >= first && channels[i] < first + count && port == kAnalogPort && validChannel(channels[i]))
          readings[i] = readAnalog(port, channels[i]);
      // Marked -1 so the final loop leaves these readings alone; each readAnalog above reaches the
      // board through the same key.
      for (int r = first; r < first + count; ++r) errors[static_cast<std::size_t>(r - low)] = -1;
      continue;
    }
    for (int r = first; r < first + count; ++r) errors[static_cast<std::size_t>(r - low)] = error;
  }
  // A channel listed twice gets the same register in both places.
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const int c = channels[i];
    if (port != kAnalogPort || !validChannel(c)) continue;
    const auto at = static_cast<std::size_t>(c - low);
    if (errors[at] < 0) continue;  // read on its own above
    if (errors[at] != kBoardOk) readings[i] = {0, errors[at]};
    else if (regs[at] > kMaxReading) readings[i] = {0, kBoardErrBadValue};
    else readings[i] = {static_cast<int>(regs[at]), kBoardOk};
  }
  return readings;
}

}  // namespace vantor
