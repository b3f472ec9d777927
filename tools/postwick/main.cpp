// postwick - send, fetch and split mail from a shell, over the exports of
// libpostwick. Arguments are UTF-8 and are handed to the library in code
// page 932; results come back in UTF-8 (or as they are with --raw).
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <iconv.h>

#include "codec/cp932.h"
#include "postwick.h"

namespace {

// Exit statuses as the usage text lists them; finish picks kPartly when result lines came back
// together with an error text.
constexpr int kOk = 0, kFailed = 1, kPartly = 2, kUsage = 64;

const char* const kUsageText =
    "usage:\n"
    "  postwick [--raw] [-0] send [-p PORT] [-f FROM] [-s SUBJECT] [-b BODYFILE] [-a FILE]... SERVER RECIPIENT...\n"
    "  postwick [--raw] [-0] pop3 [-p PORT] SERVER USER PASSWORD COMMAND [DIR]\n"
    "  postwick [--raw] [-0] mime [--head | --nofile] [--utf8] FILE DIR\n"
    "  postwick --help | --version\n"
    "\n"
    "send   sends one message. Each RECIPIENT is one item of the recipient list:\n"
    "       an address, \"cc\", \"bcc\", \"reply-to\", \">cc:address\" or \">Name: value\".\n"
    "       BODYFILE \"-\" reads the body from standard input. SERVER is a host\n"
    "       (plain SMTP, port 25 or -p PORT), or a submission server as a URL:\n"
    "         smtp://[USER@]HOST[:PORT]    STARTTLS required (port 587)\n"
    "         smtps://[USER@]HOST[:PORT]   TLS from the first byte (port 465)\n"
    "       The login and its password come from ~/.netrc (or the file named by\n"
    "       NETRC): machine HOST login USER password PASS. POSTWICK_CA_FILE names\n"
    "       a PEM file of CA certificates to trust besides the system's.\n"
    "pop3   runs COMMAND (STAT, LIST [N[-M]], SAVE N[-M], SAVD N[-M], SAVEALL,\n"
    "       SAVEALLD, DELE N[-M]); saved messages go into DIR (default: the\n"
    "       temporary folder). PASSWORD \"-\" reads it from standard input.\n"
    "       SERVER is a host (plain POP3, port 110 or -p PORT), or a URL:\n"
    "         pop3://[USER@]HOST[:PORT]    STLS required (port 110)\n"
    "         pop3s://[USER@]HOST[:PORT]   TLS from the first byte (port 995)\n"
    "       With a URL, USER and PASSWORD may be \"\": the login and its password\n"
    "       then come from ~/.netrc (or NETRC). POSTWICK_MAX_MESSAGE_SIZE (bytes,\n"
    "       or with K, M, G; default 256M) leaves larger messages on the server.\n"
    "mime   splits FILE: its header lines, \"Body: \" with the text, and \"File: \"\n"
    "       with the path of each part saved into DIR (--head: sizes only,\n"
    "       --nofile: no files). --utf8 reads mail in any charset: every\n"
    "       charset of the body, encoded-words and RFC 2231 names, each\n"
    "       other part's bytes as they are.\n"
    "\n"
    "Each result line is printed followed by a line feed (-0: a NUL byte). Texts\n"
    "are printed in UTF-8 with CR LF made LF; --raw prints the library's code\n"
    "page 932 bytes as they are. Failures go to standard error.\n"
    "Exit status: 0 done, 1 failed, 2 done with a failure text (some\n"
    "messages or parts not saved), 64 wrong command line.\n"
    "See postwick(1) and, for the library's C interface, postwick(3).\n";

// Converts text between two iconv encodings in 4096-byte rounds. When the conversion cannot be
// opened, or fails with lossy false, the input comes back unchanged, so callers always get bytes
// to pass on.
std::string convert(const char* to, const char* from, const std::string& text, bool lossy) {
  const iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return text;
  std::string out;
  char* src = const_cast<char*>(text.data());
  std::size_t left = text.size();
  char buf[4096];
  bool failed = false;
  while (left > 0) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    // iconv advances src, left, dst and room. What it wrote is appended before the return is
    // judged, so output from a round that stopped on E2BIG or a bad byte is kept.
    const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
    out.append(buf, sizeof buf - room);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (!lossy) {
      failed = true;
      break;
    }
    // Lossy mode: a fixed three-byte marker stands in for the failing byte, which is skipped so
    // the next round starts one byte later; the iconv call after it resets the shift state.
    out += "\xEF\xBF\xBD";
    ++src;
    --left;
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  ::iconv_close(cd);
  return failed ? text : out;
}

// An argument for the library: code page 932, or its own bytes when it
// holds a character that code page 932 lacks.
std::string toLibrary(const std::string& utf8) { return convert("CP932", "UTF-8", utf8, false); }

// Print settings shared by the subcommands: --raw, the mode of mime --utf8, and the line end
// chosen by -0.
struct Output {
  bool raw = false;
  bool utf8 = false;  // the library's texts are UTF-8 already
  char end = '\n';

  // Prints one line in pieces, so that a long body costs time in
  // proportion to its length: converted to UTF-8, CR LF made LF.
  void line(const char* s, std::size_t n) const {
    // A null text prints as an empty line.
    std::string_view text(s ? s : "", s ? n : 0);
    if (raw) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc(end, stdout);
      return;
    }
    // Text goes through in 1 MiB pieces. The single static buffer is sized for the largest output
    // of one piece, allocated on the first call and reused by every later line.
    constexpr std::size_t kPiece = 1 << 20;
    static std::unique_ptr<char[]> buffer(new char[postwick::Cp932ToUtf8::maxOutput(kPiece)]);
    char* const buf = buffer.get();
    postwick::Cp932ToUtf8 conv(true);  // CR LF made LF on the way
    bool cr = false;                   // UTF-8: a CR at the end of the last piece, waiting for what follows
    do {
      const std::string_view chunk = text.substr(0, kPiece);
      text.remove_prefix(chunk.size());
      // finish() runs only after the last piece, so a character split across two pieces is carried
      // by the converter. The do loop runs once even for empty text, so finish() still runs.
      const bool last = text.empty();
      char* w = buf;
      if (!utf8) {
        w += conv.feed(chunk, buf);
        if (last) w += conv.finish(w);
      } else {
        // A CR held back from the previous piece is written only when this piece does not start
        // with LF. For pieces "a\r" and "\nb" the output is "a\nb".
        if (cr && (chunk.empty() || chunk.front() != '\n')) *w++ = '\r';
        cr = false;
        const char* r = chunk.data();
        const char* const stop = r + chunk.size();
        while (r < stop) {
          const auto* c = static_cast<const char*>(std::memchr(r, '\r', static_cast<std::size_t>(stop - r)));
          const char* segmentEnd = c ? c : stop;
          std::memcpy(w, r, static_cast<std::size_t>(segmentEnd - r));
          w += segmentEnd - r;
          if (!c) break;
          // A CR that ends the piece cannot be judged yet: it is held in cr, or written as it is
          // when no piece follows.
          if (c + 1 == stop) {
            if (last) *w++ = '\r';
            else cr = true;
            break;
          }
          // Of a CR LF pair only the LF survives, because r moves past the CR and the LF starts
          // the next copied segment; a lone CR is written back.
          if (c[1] != '\n') *w++ = '\r';
          r = c + 1;
        }
      }
      std::fwrite(buf, 1, static_cast<std::size_t>(w - buf), stdout);
    } while (!text.empty());
    std::fputc(end, stdout);
  }
  void error(const char* text) const {
    // Library error texts are code page 932 unless --raw or --utf8 is set; the lossy conversion
    // marks bytes it cannot convert instead of failing.
    std::string t = raw || utf8 ? std::string(text) : convert("UTF-8", "CP932", text, true);
    std::fprintf(stderr, "postwick: %s\n", t.c_str());
  }
};

int usage(const char* why = nullptr) {
  if (why) std::fprintf(stderr, "postwick: %s\n", why);
  std::fputs(kUsageText, stderr);
  return kUsage;
}

// Reads a whole file as bytes, or standard input to its end for "-"; nullopt only when the file
// cannot be opened.
std::optional<std::string> readFileText(const std::string& path) {
  if (path == "-") return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Prints the lines; the status follows the count and the error text.
int finish(const Output& out, PwkStringArray& a, int count, const char* error, bool textIsResult = false) {
  // Null entries print as empty lines. The array is freed right after the loop, so none of its
  // lines may be used later.
  for (int i = 0; i < count; ++i) out.line(a.lines[i], a.lines[i] ? PwkStringLength(a.lines[i]) : 0);
  BFreeArray(&a);
  // An empty error text means success, whatever the count.
  if (!*error) return kOk;
  // Some commands report their result only in the error text; with no lines it is printed as the
  // result on standard output.
  if (count == 0 && textIsResult) {
    out.line(error, std::strlen(error));
    return kOk;
  }
  out.error(error);
  // Two result lines plus an error text return kPartly (2); no lines plus an error text return
  // kFailed (1).
  return count > 0 ? kPartly : kFailed;
}

// The port follows a tab: server "HOST" with -p 2525 becomes "HOST\t2525". An empty port leaves
// the server as given.
std::string withPort(std::string server, const std::string& port) {
  if (!port.empty()) server += "\t" + port;
  return server;
}

// Options may stand anywhere among SERVER and the recipients. A later -p, -f, -s or -b overrides
// an earlier one, while each -a adds one more tab-separated file.
int send(const Output& out, std::vector<std::string> args) {
  std::string port, from, subject, bodyFile, files;
  bool haveFrom = false, haveSubject = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      // Takes the following argument as the option's value by advancing the loop index.
      return args[++i];
    };
    if (a == "-p" || a == "-f" || a == "-s" || a == "-b" || a == "-a") {
      auto v = value();
      if (!v) return usage(("missing value after " + a).c_str());
      if (a == "-p") port = *v;
      // haveFrom and haveSubject tell an empty -f "" or -s "" apart from a missing option; only a
      // missing one passes null.
      if (a == "-f") from = toLibrary(*v), haveFrom = true;
      if (a == "-s") subject = toLibrary(*v), haveSubject = true;
      if (a == "-b") bodyFile = *v;
      if (a == "-a") files += (files.empty() ? "" : "\t") + toLibrary(*v);
    } else {
      rest.push_back(a);
    }
  }
  if (rest.size() < 2) return usage("send needs a server and a recipient");
  std::string to;
  // Recipients become one tab-separated list, each converted to code page 932 on its own.
  for (std::size_t i = 1; i < rest.size(); ++i) to += (i > 1 ? "\t" : "") + toLibrary(rest[i]);
  std::optional<std::string> body;
  if (!bodyFile.empty()) {
    body = readFileText(bodyFile);
    if (!body) return usage(("cannot read " + bodyFile).c_str());
    *body = toLibrary(*body);
  }
  // A URL carries its own port, so -p is refused only when the server text contains "://".
  if (!port.empty() && rest[0].find("://") != std::string::npos)
    return usage("-p does not go with a server URL: give the port as smtp://HOST:PORT");
  const std::string server = withPort(toLibrary(rest[0]), port);
  char error[POSTWICK_ERROR_SIZE];
  const int ok =
      BSendMail(server.c_str(), to.c_str(), haveFrom ? from.c_str() : nullptr, haveSubject ? subject.c_str() : nullptr,
                body ? body->c_str() : nullptr, files.empty() ? nullptr : files.c_str(), error);
  // On success the library's text in error is the result and goes to standard output.
  if (ok) {
    out.line(error, std::strlen(error));
    return kOk;
  }
  out.error(error);
  return kFailed;
}

int pop3(const Output& out, std::vector<std::string> args) {
  std::string port;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-p") {
      if (i + 1 >= args.size()) return usage("missing value after -p");
      port = args[++i];
    } else {
      rest.push_back(args[i]);
    }
  }
  if (rest.size() < 4 || rest.size() > 5) return usage("pop3 needs SERVER USER PASSWORD COMMAND [DIR]");
  if (!port.empty() && rest[0].find("://") != std::string::npos)
    return usage("-p does not go with a server URL: give the port as pop3s://HOST:PORT");
  std::string password = rest[2];
  if (password == "-") {
    // Only the first line of standard input is the password; a trailing CR from a CR LF line is
    // dropped.
    if (!std::getline(std::cin, password)) return usage("no password on standard input");
    if (!password.empty() && password.back() == '\r') password.pop_back();
  }
  const std::string server = withPort(toLibrary(rest[0]), port);
  const std::string user = toLibrary(rest[1]);
  password = toLibrary(password);
  const std::string command = rest[3];
  const std::string dir = rest.size() > 4 ? toLibrary(rest[4]) : std::string();
  PwkStringArray a;
  char error[POSTWICK_ERROR_SIZE];
  // A DIR argument, even an empty one, passes its text; only a missing DIR passes null.
  const int n = BPOP3(server.c_str(), user.c_str(), password.c_str(), command.c_str(),
                      rest.size() > 4 ? dir.c_str() : nullptr, &a, error);
  // DELE reports its result as the text.
  std::string upper = command;
  // Upper-casing lets "dele 1-3" match too; rfind at position 0 is a prefix test.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const bool dele = upper.rfind("DELE ", 0) == 0;
  // The error text is treated as the result only for a DELE whose text says messages were deleted.
  return finish(out, a, n, error, dele && std::strstr(error, "message(s) deleted"));
}

// Output is taken by value, so the --utf8 flag set here changes printing for this call only.
int mime(Output out, std::vector<std::string> args) {
  std::string command = "GET";
  std::vector<std::string> rest;
  for (const auto& a : args) {
    // Of --head and --nofile the last one wins. --utf8 then appends U, so --head --utf8 sends
    // "HEADU".
    if (a == "--head") command = "HEAD";
    else if (a == "--nofile") command = "GETNOF";
    else if (a == "--utf8") out.utf8 = true;
    else rest.push_back(a);
  }
  if (rest.size() != 2) return usage("mime needs FILE and DIR");
  // In the UTF-8 mode the names go as they are.
  if (out.utf8) command += "U";
  // In UTF-8 mode the paths keep their own bytes; otherwise they are converted to code page 932.
  const std::string file = out.utf8 ? rest[0] : toLibrary(rest[0]);
  const std::string dir = out.utf8 ? rest[1] : toLibrary(rest[1]);
  PwkStringArray a;
  char error[POSTWICK_ERROR_SIZE];
  const int n = BMIME(command.c_str(), file.c_str(), dir.c_str(), &a, error);
  return finish(out, a, n, error);
}

}  // namespace

// Global options are read up to the first other argument, which names the subcommand; --help and
// --version count only in that stretch. An unknown leading option such as --foo therefore becomes
// the command name and is reported as an unknown command.
int main(int argc, char** argv) {
  Output out;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--raw") out.raw = true;
    else if (args[i] == "-0") out.end = '\0';
    else if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsageText, stdout);
      return kOk;
    } else if (args[i] == "--version") {
      std::fputs("postwick " POSTWICK_VERSION "\n", stdout);
      return kOk;
    } else break;
  }
  if (i >= args.size()) return usage();
  const std::string what = args[i];
  std::vector<std::string> rest;
  // --raw and -0 are also taken from anywhere after the subcommand and removed, so no subcommand
  // argument can have either spelling.
  for (std::size_t k = i + 1; k < args.size(); ++k) {
    if (args[k] == "--raw") out.raw = true;
    else if (args[k] == "-0") out.end = '\0';
    else rest.push_back(args[k]);
  }
  if (what == "send") return send(out, rest);
  if (what == "pop3") return pop3(out, rest);
  if (what == "mime") return mime(out, rest);
  return usage(("unknown command " + what).c_str());
}
