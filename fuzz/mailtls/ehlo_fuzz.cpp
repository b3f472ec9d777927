// The dialogue with a submission server, driven by whatever the server
// sends: the first byte picks STARTTLS or TLS from the first byte and
// whether a login is given, the rest is the server's bytes. TLS itself is
// stood in for. Nothing of the login may go out before TLS runs, the result
// text is at most 79 characters and never holds the password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "codec/base64.h"
#include "smtp/smtp.h"
#include "net/socket.h"

namespace {

const std::string kPassword = "Pw-9!zq#";

// The line socket over one end of a socket pair; TLS only a mark.
class StandIn final : public postwick::LineTransport {
 public:
  explicit StandIn(int fd) { sock_.adopt(fd); }
  Status connect(const std::string&, int, int) override { return Status::Ok; }
  Status write(std::string_view data, int timeoutMs) override {
    const bool secret =
        data.find("AUTH") != std::string_view::npos || data.find(postwick::base64(kPassword)) != std::string_view::npos;
    if (secret && !secure_) std::abort();
    return sock_.write(data, timeoutMs);
  }
  Status readLine(std::string& line, std::size_t limit, int timeoutMs) override {
    return sock_.readLine(line, limit, timeoutMs);
  }
  void close() override { sock_.close(); }
  Status startTls(const std::string&, int, std::string&) override {
    secure_ = true;
    return Status::Ok;
  }
  bool secure() const override { return secure_; }

 private:
  postwick::LineSocket sock_;
  bool secure_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 60000) return 0;  // stays within the socket buffer
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  if (!in.empty() && ::write(fds[1], in.data(), in.size()) != static_cast<ssize_t>(in.size())) std::abort();
  ::shutdown(fds[1], SHUT_WR);  // the server has said all; what we send still goes in

  postwick::SmtpServer server;
  server.endpoint = {"mail.example.jp", 587};
  server.security = (data[0] & 1) ? postwick::Security::Implicit : postwick::Security::StartTls;
  postwick::Login login("taro", kPassword);
  postwick::Message message;
  message.sender = "a@x";
  message.recipients = {"b@x", "c@x"};
  message.header = "Subject: fuzz\r\n";
  message.body = "text\r\n";

  StandIn t(fds[0]);
  std::string text;
  const bool withLogin = data[0] & 2;
  postwick::submissionDialogue(t, server, withLogin ? &login : nullptr, message, text, {1000, 1000, 1000});
  if (text.size() > 79 || (withLogin && text.find(kPassword) != std::string::npos)) std::abort();
  std::vector<std::string> lines;
  for (std::string_view rest = in; !rest.empty();) {
    const auto nl = rest.find('\n');
    lines.emplace_back(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
  }
  (void)postwick::ehloCapabilities(lines);
  ::close(fds[1]);
  return 0;
}
