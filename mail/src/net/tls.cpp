#include "net/tls.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace postwick {
namespace {

using Clock = std::chrono::steady_clock;

// The socket under the session. OpenSSL's own socket BIO writes with
// write(2), which raises SIGPIPE when the server has gone; a library must
// not end its caller's process, so the bytes go through send with
// MSG_NOSIGNAL here.
int fdOf(BIO* b) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(b))); }

int bioWrite(BIO* b, const char* data, int size) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::send(fdOf(b), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(b);
  return static_cast<int>(n);
}

int bioRead(BIO* b, char* buffer, int size) {
  BIO_clear_retry_flags(b);
  const ssize_t n = ::recv(fdOf(b), buffer, static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(b);
  return static_cast<int>(n);
}

long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bioCreate(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

// Waits until fd is ready for events or the deadline passes: >0 ready,
// 0 time-out, <0 failure.
int waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

std::string cut(std::string text) {
  if (text.size() > 79) text.resize(79);
  return text;
}

// The reason OpenSSL gives for the error at the front of its queue.
std::string reasonText() {
  const unsigned long e = ERR_peek_error();
  const char* r = e ? ERR_reason_error_string(e) : nullptr;
  return r ? r : "unknown error";
}

}  // namespace

// A bundle file of trusted certificates that is parsed only when a chain
// needs a certificate that the store does not hold yet. OpenSSL 3 takes
// some 50 ms to parse Debian's bundle, which a chain that ends at a CA of
// POSTWICK_CA_FILE, or at one in the hashed folder, never needs.
struct TlsSession::LazyBundle {
  std::string path;
  bool loaded = false;

  static int bySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
    auto* self = static_cast<LazyBundle*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (!self || !store || type != X509_LU_X509) return 0;
    if (!self->loaded) {
      self->loaded = true;
      if (BIO* in = BIO_new_file(self->path.c_str(), "r")) {
        if (STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(in, nullptr, nullptr, nullptr)) {
          for (int i = 0; i < sk_X509_INFO_num(infos); ++i)
            if (X509* x = sk_X509_INFO_value(infos, i)->x509) X509_STORE_add_cert(store, x);
          sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
        BIO_free(in);
      }
      ERR_clear_error();  // a missing or broken bundle only trusts nothing more
    }
    int found = 0;
    if (X509_STORE_lock(store)) {
      X509_OBJECT* obj = X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
      if (obj && X509_OBJECT_get0_X509(obj)) found = X509_OBJECT_set1_X509(ret, X509_OBJECT_get0_X509(obj));
      X509_STORE_unlock(store);
    }
    return found;
  }
};

// The system's trust store where OpenSSL's defaults (or SSL_CERT_DIR and
// SSL_CERT_FILE) put it: the hashed folder (/etc/ssl/certs, kept by
// Debian's ca-certificates), read one certificate at a time as chains need
// them, and the bundle file, read when a chain needs it.
bool TlsSession::loadSystemStore() {
  const char* dirEnv = std::getenv(X509_get_default_cert_dir_env());
  const char* fileEnv = std::getenv(X509_get_default_cert_file_env());
  const char* dir = dirEnv && *dirEnv ? dirEnv : X509_get_default_cert_dir();
  if (SSL_CTX_load_verify_dir(ctx_, dir) != 1) ERR_clear_error();  // a folder that is missing holds nothing

  bundle_ = std::make_unique<LazyBundle>();
  bundle_->path = fileEnv && *fileEnv ? fileEnv : X509_get_default_cert_file();
  lookupMethod_ = X509_LOOKUP_meth_new("postwick bundle");
  if (!lookupMethod_ || X509_LOOKUP_meth_set_get_by_subject(lookupMethod_, LazyBundle::bySubject) != 1) return false;
  X509_LOOKUP* lookup = X509_STORE_add_lookup(SSL_CTX_get_cert_store(ctx_), lookupMethod_);
  return lookup && X509_LOOKUP_set_method_data(lookup, bundle_.get()) == 1;
}

namespace {

bool isIpAddress(const std::string& host) {
  unsigned char buf[16];
  return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

}  // namespace

TlsSession::TlsSession() = default;

TlsSession::~TlsSession() {
  if (ssl_) SSL_free(ssl_);  // frees the BIO too
  if (ctx_) SSL_CTX_free(ctx_);
  if (lookupMethod_) X509_LOOKUP_meth_free(lookupMethod_);
  if (method_) BIO_meth_free(method_);
  ERR_clear_error();
}

std::unique_ptr<TlsSession> TlsSession::handshake(int fd, const std::string& host, int timeoutMs,
                                                  LineTransport::Status& status, std::string& why) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  ERR_clear_error();
  std::unique_ptr<TlsSession> s(new TlsSession);
  status = LineTransport::Status::Failed;
  auto fail = [&](std::string text) -> std::unique_ptr<TlsSession> {
    why = cut(std::move(text));
    ERR_clear_error();
    return nullptr;
  };

  s->ctx_ = SSL_CTX_new(TLS_client_method());
  if (!s->ctx_) return fail("TLS: cannot set up (" + reasonText() + ")");
  SSL_CTX_set_min_proto_version(s->ctx_, TLS1_2_VERSION);
  SSL_CTX_set_options(s->ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(s->ctx_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_CTX_set_verify(s->ctx_, SSL_VERIFY_PEER, nullptr);
  if (!s->loadSystemStore()) return fail("TLS: cannot load the system's certificates");
  if (const char* ca = std::getenv(kCaFileVariable); ca && *ca) {
    if (SSL_CTX_load_verify_locations(s->ctx_, ca, nullptr) != 1)
      return fail(std::string("TLS: cannot load the certificates of ") + kCaFileVariable);
  }

  s->method_ = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "postwick socket");
  if (!s->method_) return fail("TLS: cannot set up (" + reasonText() + ")");
  BIO_meth_set_write(s->method_, bioWrite);
  BIO_meth_set_read(s->method_, bioRead);
  BIO_meth_set_ctrl(s->method_, bioCtrl);
  BIO_meth_set_create(s->method_, bioCreate);
  BIO* bio = BIO_new(s->method_);
  s->ssl_ = bio ? SSL_new(s->ctx_) : nullptr;
  if (!s->ssl_) {
    BIO_free(bio);
    return fail("TLS: cannot set up (" + reasonText() + ")");
  }
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
  SSL_set_bio(s->ssl_, bio, bio);

  // The name the certificate must carry: an address is matched against the
  // certificate's addresses, a host name against its names (and sent as SNI).
  bool named;
  if (isIpAddress(host)) {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->ssl_), host.c_str()) == 1;
  } else {
    SSL_set_hostflags(s->ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named = SSL_set1_host(s->ssl_, host.c_str()) == 1 && SSL_set_tlsext_host_name(s->ssl_, host.c_str()) == 1;
  }
  if (!named) return fail("TLS: cannot check the host name " + host);

  for (;;) {
    ERR_clear_error();
    const int r = SSL_connect(s->ssl_);
    if (r == 1) break;
    const int err = SSL_get_error(s->ssl_, r);
    short events = 0;
    if (err == SSL_ERROR_WANT_READ) events = POLLIN;
    else if (err == SSL_ERROR_WANT_WRITE) events = POLLOUT;
    if (events) {
      const int w = waitFor(fd, events, deadline);
      if (w > 0) continue;
      if (w == 0) status = LineTransport::Status::Timeout;
      return fail(w == 0 ? "TLS: no handshake in time (time-out)" : "TLS: handshake failed");
    }
    if (const long v = SSL_get_verify_result(s->ssl_); v != X509_V_OK)
      return fail(std::string("TLS: certificate verify failed (") + X509_verify_cert_error_string(v) + ")");
    if (err == SSL_ERROR_SSL) return fail("TLS: handshake failed (" + reasonText() + ")");
    status = LineTransport::Status::Closed;
    return fail("TLS: server closed the connection in the handshake");
  }
  status = LineTransport::Status::Ok;
  why.clear();
  return s;
}

TlsSession::Io TlsSession::result(int ret, std::size_t& done) {
  if (ret > 0) {
    done = static_cast<std::size_t>(ret);
    return Io::Done;
  }
  const int err = SSL_get_error(ssl_, ret);
  const int savedErrno = errno;
  ERR_clear_error();
  switch (err) {
    case SSL_ERROR_WANT_READ: return Io::WantRead;
    case SSL_ERROR_WANT_WRITE: return Io::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return Io::Closed;
    case SSL_ERROR_SYSCALL:
      broken_ = true;
      if (savedErrno == 0) return Io::Closed;
      return savedErrno == EPIPE || savedErrno == ECONNRESET ? Io::Reset : Io::Failed;
    default: broken_ = true; return Io::Failed;
  }
}

TlsSession::Io TlsSession::read(char* buffer, std::size_t size, std::size_t& done) {
  done = 0;
  if (broken_) return Io::Failed;
  ERR_clear_error();
  errno = 0;
  return result(SSL_read(ssl_, buffer, static_cast<int>(size > INT32_MAX ? INT32_MAX : size)), done);
}

TlsSession::Io TlsSession::write(const char* data, std::size_t size, std::size_t& done) {
  done = 0;
  if (broken_) return Io::Failed;
  if (size == 0) return Io::Done;
  ERR_clear_error();
  errno = 0;
  return result(SSL_write(ssl_, data, static_cast<int>(size > INT32_MAX ? INT32_MAX : size)), done);
}

void TlsSession::shutdown() {
  if (!broken_ && ssl_) {
    ERR_clear_error();
    SSL_shutdown(ssl_);
    ERR_clear_error();
  }
  broken_ = true;
}

}  // namespace postwick
