/*
 * Parses server texts into a ServerAddress. A text that starts with a known scheme prefix is split
 * by hand into a percent-decoded user, a host (a name or a bracketed IPv6 address) and a port; any
 * other text goes to parseServer. A failure comes back as a short message, success as an empty
 * string.
 */
#include "net/serverurl.h"

#include <cctype>

#include "base/ascii.h"

namespace postwick {
namespace {

constexpr std::string_view kBadUrl = "Invalid server URL";
constexpr std::string_view kBadPort = "Invalid port number";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes undone; false for a broken escape or a control character,
// which no login holds (a NUL would also split an AUTH PLAIN answer).
bool percentDecode(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Fewer than three bytes from the '%' on is a cut-off escape: "ab%4" at i=2 leaves only 2.
      if (in.size() - i < 3) return false;
      const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // The check also runs on decoded bytes, so "%0A" is refused just like a raw control byte;
    // bytes above 0x7f pass.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    out += c;
  }
  return true;
}

// No percent-decoding is done for hosts, so '%', a space or any other byte outside this set makes
// the host invalid.
bool nameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

}  // namespace

bool isServerUrl(std::string_view text, std::span<const UrlScheme> schemes) {
  for (const UrlScheme& scheme : schemes)
    if (startsWithNoCase(text, scheme.prefix)) return true;
  return false;
}

std::string parseServerAddress(std::string_view text, std::span<const UrlScheme> schemes, int plainPort,
                               ServerAddress& server) {
  // This reset clears fields left by an earlier call. On failure, the fields set before the
  // failing check stay set.
  server = ServerAddress{};
  std::string_view rest;
  const UrlScheme* scheme = nullptr;
  for (const UrlScheme& s : schemes)
    if (startsWithNoCase(text, s.prefix)) {
      scheme = &s;
      break;
    }
  if (!scheme) {
    // In the plain form, every parseServer failure is reported with the port message.
    auto e = parseServer(text, plainPort);
    if (!e) return std::string(kBadPort);
    server.endpoint = std::move(*e);
    return {};
  }
  server.security = scheme->security;
  server.endpoint.port = scheme->defaultPort;
  rest = text.substr(scheme->prefix.size());

  if (text.size() > kMaxServerText) return "Server URL longer than 255 characters";
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos) return std::string(kBadUrl);

  if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = rest.substr(0, at);
    if (user.find(':') != std::string_view::npos) return "Server URL holds a password; put it in the netrc file";
    if (user.empty() || !percentDecode(user, server.user)) return std::string(kBadUrl);
    rest.remove_prefix(at + 1);
  }

  std::string_view host, port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::string(kBadUrl);
    host = rest.substr(1, close - 1);
    // Inside the brackets only hex digits, ':' and '.' may stand, and at least one ':' must. This
    // checks the shape only and does not parse the address.
    for (char c : host)
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::string(kBadUrl);
    if (host.find(':') == std::string_view::npos) return std::string(kBadUrl);
    rest.remove_prefix(close + 1);
    // After ']' only ":port" or the end of the text may follow.
    if (!rest.empty() && rest.front() != ':') return std::string(kBadUrl);
  } else {
    // Without brackets the host runs to the first ':'. A second ':' falls into the port and fails
    // its digit check.
    host = rest.substr(0, rest.find(':'));
    for (char c : host)
      if (!nameCharacter(c)) return std::string(kBadUrl);
    rest.remove_prefix(host.size());
  }
  if (host.empty()) return std::string(kBadUrl);
  if (!rest.empty()) {  // ":port"
    port = rest.substr(1);
    // Five digits at most keeps value small before the range check. ":25" sets 25, while ":", ":0"
    // and ":65536" all fail.
    if (port.empty() || port.size() > 5) return std::string(kBadPort);
    long value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::string(kBadPort);
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::string(kBadPort);
    server.endpoint.port = static_cast<int>(value);
  }
  server.endpoint.host.assign(host);
  return {};
}

}  // namespace postwick
