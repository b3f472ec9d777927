// TLS on a connected socket, the client side (OpenSSL). The server's
// certificate is checked against the system's trust store, plus the PEM file
// named by POSTWICK_CA_FILE, and against the host name that was asked for.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "net/transport.h"

struct ssl_st;
struct ssl_ctx_st;
struct bio_method_st;
struct x509_lookup_method_st;

namespace postwick {

// Environment variable naming a PEM file of certificates to trust besides
// the system's store (a company's own CA, a test CA).
inline constexpr const char* kCaFileVariable = "POSTWICK_CA_FILE";

class TlsSession {
 public:
  // Closed: the peer ended the stream; Reset: the connection was torn down.
  enum class Io { Done, WantRead, WantWrite, Closed, Reset, Failed };

  ~TlsSession();
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Runs the handshake over fd (connected and non-blocking) for at most
  // timeoutMs. Returns the session, or nullptr with status (Timeout, Closed,
  // Failed) and why, a text of at most 79 characters that names what failed.
  static std::unique_ptr<TlsSession> handshake(int fd, const std::string& host, int timeoutMs,
                                               LineTransport::Status& status, std::string& why);

  // Moves up to size bytes; done counts them when the result is Done. A
  // Want result says what the socket must become ready for before the call
  // is made again.
  Io read(char* buffer, std::size_t size, std::size_t& done);
  Io write(const char* data, std::size_t size, std::size_t& done);

  // Sends the closing alert when the connection is still sound; waits for
  // nothing.
  void shutdown();

 private:
  struct LazyBundle;

  TlsSession();
  Io result(int ret, std::size_t& done);
  bool loadSystemStore();

  ssl_ctx_st* ctx_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bio_method_st* method_ = nullptr;
  x509_lookup_method_st* lookupMethod_ = nullptr;  // outlives ctx_, whose store uses it
  std::unique_ptr<LazyBundle> bundle_;
  bool broken_ = false;  // a fatal error: no closing alert then
};

}  // namespace postwick
