#include "pop3/pop3.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "base/ascii.h"
#include "files/fileio.h"
#include "files/tempfile.h"
#include "mime/header.h"
#include "net/reply.h"
#include "net/socket.h"

namespace postwick {
namespace {

using Status = LineTransport::Status;

constexpr std::size_t kMaxErrorText = 1023;  // what the caller's error buffer holds

bool hasLineBreak(const char* s) {
  for (; *s; ++s)
    if (*s == '\r' || *s == '\n') return true;
  return false;
}

// A decimal number of at most nine digits at i, after blanks.
bool readNumber(std::string_view s, std::size_t& i, long& value) {
  while (i < s.size() && isBlank(s[i])) ++i;
  const std::size_t start = i;
  long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9) v = v * 10 + (s[i++] - '0');
  if (i == start || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return false;
  value = v;
  return true;
}

// "N" or "N-M", blanks allowed around the numbers, and nothing else.
bool readStrictRange(std::string_view s, long& first, long& last, bool& hasLast) {
  std::size_t i = 0;
  if (!readNumber(s, i, first)) return false;
  while (i < s.size() && isBlank(s[i])) ++i;
  hasLast = i < s.size() && s[i] == '-';
  last = first;
  if (hasLast && !readNumber(s, ++i, last)) return false;
  while (i < s.size() && isBlank(s[i])) ++i;
  return i == s.size();
}

// As sscanf reads "%d-%d": a first number, then "-" and a last number,
// each only when it is there.
void readLooseRange(std::string_view s, Pop3Command& c) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  bool neg = i < s.size() && s[i] == '-';
  std::size_t j = neg ? i + 1 : i;
  long v = 0;
  if (!readNumber(s, j, v)) return;
  c.hasFirst = true;
  c.first = neg ? -v : v;
  if (j < s.size() && s[j] == '-') {
    ++j;
    long w = 0;
    if (readNumber(s, j, w)) {
      c.hasLast = true;
      c.last = w;
    }
  }
}

void appendText(std::string& error, std::string_view text) {
  if (error.size() < kMaxErrorText) error.append(text.substr(0, kMaxErrorText - error.size()));
}

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

class Session {
 public:
  Session(LineTransport& link, const Folder& folder, ResultLines& lines, std::string& error, const Timeouts& t)
      : link_(link), folder_(folder), lines_(lines), error_(error), t_(t) {}

  // Writes a command and reads its status line; false when no line came.
  bool ask(std::string_view command, std::string& reply, std::size_t limit) {
    reply.clear();
    if (link_.write(command, t_.replyMs) != Status::Ok) return false;
    return readReply(link_, reply, limit, limit, t_.replyMs) == Status::Ok;
  }
  bool read(std::string& reply, std::size_t limit) {
    return readReply(link_, reply, limit, limit, t_.replyMs) == Status::Ok;
  }
  static bool positive(std::string_view reply) { return !reply.empty() && reply[0] == '+'; }
  static std::string failure(bool got, std::string_view reply) {
    return "POP3 error " + (got ? std::string(reply) : std::string("no data"));
  }
  static void cutLogin(std::string& reply) {
    if (reply.size() > kMaxLoginReply) reply.resize(kMaxLoginReply);
  }

  // Reads the lines of a multi-line reply up to the "." line, dots undone.
  // Each goes to take(line, tooLong). False when the connection broke first.
  template <class Take>
  bool readData(Take&& take) {
    std::string line;
    for (;;) {
      const Status st = link_.readLine(line, kMaxDataLine, t_.replyMs);
      if (st == Status::TooLong) {
        take(line, true);
        continue;
      }
      if (st != Status::Ok) return false;
      if (line == ".") return true;
      if (!line.empty() && line[0] == '.') line.erase(0, 1);
      take(line, false);
    }
  }

  int stat() {
    std::string reply;
    const bool got = ask("STAT\r\n", reply, kMaxStatusLine);
    if (!got || !positive(reply)) {
      error_ = failure(got, reply);
      return 0;
    }
    lines_.emplace_back(reply.size() > 4 ? reply.substr(4) : std::string());
    return 1;
  }

  int list(const Pop3Command& c) {
    std::string reply;
    const bool got = ask("STAT\r\n", reply, kMaxStatusLine);
    if (!got) {
      error_ = failure(false, reply);
      return 0;
    }
    long count = 0, size = 0;
    std::size_t i = 4;
    if (!positive(reply) || reply.size() < 4 || !readNumber(reply, i, count) || !readNumber(reply, i, size)) {
      error_ = failure(true, reply);
      return 0;
    }
    if (count == 0) {
      error_ = "No Message" + reply;
      return 0;
    }
    if (c.hasFirst && c.first > count) {
      error_ = "Over Message number" + reply;
      return 0;
    }
    long lo = 1, hi = count;
    if (c.hasFirst) {
      lo = hi = c.first;
      if (c.hasLast && c.last != 0) {
        hi = c.last;
        if (lo == 0) lo = 1;
      }
    }
    if (hi > count) hi = count;
    int visited = 0;
    for (long m = lo; m <= hi && lines_.size() < kMaxResultLines; ++m) {
      const bool ok = ask("TOP " + std::to_string(m) + " 1\r\n", reply, kMaxDataLine);
      if (!ok) break;
      std::optional<std::string> line;
      if (positive(reply)) {
        HeaderListing listing;
        if (!readData([&](const std::string& l, bool) { listing.add(l); })) break;
        line = listing.line();
      }
      lines_.push_back(std::move(line));
      ++visited;
    }
    return visited;
  }

  // RETR into a new "B21" file of the folder; its path in the caller's
  // terms, or nothing (with the reason appended to the error text).
  std::optional<std::string> retrieve(long m) {
    std::string reply;
    const bool got = ask("RETR " + std::to_string(m) + "\r\n", reply, kMaxDataLine);
    if (!got || !positive(reply)) {
      appendText(error_, failure(got, reply));
      return std::nullopt;
    }
    TempFile file(folder_.fs, "B21");
    std::string buffer;
    bool writeFailed = false, tooLong = false;
    auto flush = [&] {
      if (file.fd() >= 0 && !writeFailed && !writeAllFd(file.fd(), buffer)) writeFailed = true;
      buffer.clear();
    };
    const bool whole = readData([&](const std::string& line, bool cut) {
      // A line over the limit is never written in pieces: the message
      // is not saved.
      if (cut) tooLong = true;
      if (tooLong || writeFailed || file.fd() < 0) return;
      buffer += line;
      buffer += "\r\n";
      if (buffer.size() >= 64 * 1024) flush();
    });
    flush();
    if (file.fd() < 0) {
      appendText(error_, "file can't create");
      return std::nullopt;
    }
    if (writeFailed) {
      appendText(error_, "file can't write");
      return std::nullopt;
    }
    if (tooLong) {
      appendText(error_, kLineTooLong);
      return std::nullopt;
    }
    if (!whole) {  // the connection broke inside the message
      appendText(error_, failure(false, {}));
      return std::nullopt;
    }
    file.keep();
    return folder_.text + baseName(file.path());
  }

  // DELE lo..hi; the number of positive replies.
  int deleteRange(long lo, long hi) {
    if (lo <= 0 || hi < lo) return 0;
    int deleted = 0;
    for (long m = lo; m <= hi; ++m) {
      if (!deleteOne(m)) break;
      ++deleted;
    }
    return deleted;
  }

  bool deleteOne(long m) {
    std::string reply;
    if (!ask("DELE " + std::to_string(m) + "\r\n", reply, kMaxStatusLine)) return false;
    if (!positive(reply)) {
      appendText(error_, failure(true, reply));
      return false;
    }
    return true;
  }

  int save(const Pop3Command& c) {
    for (long m = c.first; m <= c.last && lines_.size() < kMaxResultLines; ++m) {
      auto path = retrieve(m);
      if (!path) break;
      lines_.emplace_back(std::move(*path));
    }
    const int saved = static_cast<int>(lines_.size());
    if (c.kind == Pop3Command::Kind::SaveDelete) deleteRange(c.first, c.first + saved - 1);
    return saved;
  }

  // false when STAT failed: the dialogue then ends without QUIT.
  bool saveAll(const Pop3Command& c, int& count) {
    std::string reply;
    const bool got = ask("STAT\r\n", reply, kMaxStatusLine);
    if (!got || !positive(reply)) {
      error_ = failure(got, reply);
      count = 0;
      return false;
    }
    long n = 0, size = 0;
    std::size_t i = 4;
    if (reply.size() < 4 || !readNumber(reply, i, n) || !readNumber(reply, i, size)) n = 0;
    if (n > kMaxSaveAll) n = kMaxSaveAll;
    for (long m = 1; m <= n; ++m) lines_.push_back(retrieve(m));
    if (c.kind == Pop3Command::Kind::SaveAllDelete) {
      // Only messages that were saved are deleted: a message that could
      // not be saved stays on the server.
      for (long m = 1; m <= n; ++m)
        if (lines_[static_cast<std::size_t>(m - 1)] && !deleteOne(m)) break;
    }
    count = static_cast<int>(n);
    return true;
  }

 private:
  LineTransport& link_;
  const Folder& folder_;
  ResultLines& lines_;
  std::string& error_;
  const Timeouts& t_;
};

}  // namespace

std::optional<Pop3Command> parsePop3Command(std::string_view text) {
  if (text.size() > kMaxCommand) return std::nullopt;
  Pop3Command c;
  c.text.assign(text);
  for (char& ch : c.text) ch = asciiUpper(ch);
  const std::string_view u = c.text;
  static constexpr std::string_view kPrefixes[] = {"STAT",  "LIST",  "SAVEALL", "SAVEALLD",
                                                   "SAVE ", "SAVD ", "LIST ",   "DELE "};
  bool matched = false;
  for (auto p : kPrefixes) matched = matched || u.starts_with(p);
  if (!matched) return std::nullopt;

  if (u.starts_with("SAVE ") || u.starts_with("SAVD ") || u.starts_with("DELE ")) {
    if (!readStrictRange(u.substr(5), c.first, c.last, c.hasLast)) return std::nullopt;
    if (c.first < 1 || c.last < c.first) return std::nullopt;
    c.hasFirst = true;
    c.kind = u.starts_with("SAVE ")   ? Pop3Command::Kind::Save
             : u.starts_with("SAVD ") ? Pop3Command::Kind::SaveDelete
                                      : Pop3Command::Kind::Delete;
  } else if (u == "STAT") {
    c.kind = Pop3Command::Kind::Stat;
  } else if (u.starts_with("LIST")) {
    c.kind = Pop3Command::Kind::List;
    if (u.size() > 4 && u[4] == ' ') readLooseRange(u.substr(5), c);
  } else if (u == "SAVEALL") {
    c.kind = Pop3Command::Kind::SaveAll;
  } else if (u == "SAVEALLD") {
    c.kind = Pop3Command::Kind::SaveAllDelete;
  }
  return c;
}

std::string checkPop3(const Pop3Input& in, Pop3Command& command, Endpoint& server, Folder& folder) {
  if (!in.server) return "Invalid Server field";
  // A line break would let a name or password carry commands of its own.
  if (!in.user || !*in.user || hasLineBreak(in.user)) return "Invalid NAME field";
  if (!in.password || !*in.password || hasLineBreak(in.password)) return "Invalid PASSWORD field";
  if (!in.command || !*in.command) return "Invalid COMMAND field";
  if (!in.haveArray) return "Invalid RETARRAY field";
  auto c = parsePop3Command(in.command);
  if (!c) return "Invalid COMMAND field";
  auto f = targetFolder(in.directory);
  if (!f) return "Path is not Directory";
  auto e = parseServer(in.server, kPop3Port);
  if (!e) return "Invalid port number";
  command = std::move(*c);
  folder = std::move(*f);
  server = std::move(*e);
  return {};
}

int pop3Dialogue(LineTransport& transport, const Endpoint& server, std::string_view user, std::string_view password,
                 const Pop3Command& command, const Folder& folder, ResultLines& lines, std::string& text,
                 const Timeouts& timeouts) {
  lines.clear();
  text.clear();
  if (const Status st = transport.connect(server.host, server.port, timeouts.connectMs); st != Status::Ok) {
    text = st == Status::Timeout ? "Cant't connect Server (time-out)" : "Cant't connect Server";
    return 0;
  }
  Session s(transport, folder, lines, text, timeouts);
  std::string reply;
  bool got = s.read(reply, kMaxStatusLine);
  Session::cutLogin(reply);
  if (!got || !Session::positive(reply)) {
    text = Session::failure(got, reply);
    transport.close();
    return 0;
  }

  int count = 0;
  bool quit = true;
  bool loggedIn = false;
  got = s.ask("USER " + std::string(user) + "\r\n", reply, kMaxStatusLine);
  Session::cutLogin(reply);
  if (got && Session::positive(reply)) {
    got = s.ask("PASS " + std::string(password) + "\r\n", reply, kMaxStatusLine);
    Session::cutLogin(reply);
    loggedIn = got && Session::positive(reply);
  }
  if (!loggedIn) {
    text = Session::failure(got, reply);
  } else {
    using Kind = Pop3Command::Kind;
    switch (command.kind) {
      case Kind::Stat: count = s.stat(); break;
      case Kind::List: count = s.list(command); break;
      case Kind::Save:
      case Kind::SaveDelete: count = s.save(command); break;
      case Kind::Delete: {
        const int deleted = s.deleteRange(command.first, command.last);
        char done[64];
        std::snprintf(done, sizeof done, "%d message(s) deleted", deleted);
        text = done;
        break;
      }
      case Kind::SaveAll:
      case Kind::SaveAllDelete: quit = s.saveAll(command, count); break;
      case Kind::Other: break;
    }
  }

  if (quit) {
    got = s.ask("QUIT\r\n", reply, kMaxStatusLine);
    Session::cutLogin(reply);
    if (!got || !Session::positive(reply)) {
      text = Session::failure(got, reply);
      count = 0;
    }
  }
  transport.close();
  if (count == 0) lines.clear();
  return count;
}

int receiveMail(const Pop3Input& in, LineTransport& transport, ResultLines& lines, std::string& text,
                const Timeouts& timeouts) {
  lines.clear();
  Pop3Command command;
  Endpoint server;
  Folder folder;
  text = checkPop3(in, command, server, folder);
  if (!text.empty()) return 0;
  return pop3Dialogue(transport, server, in.user, in.password, command, folder, lines, text, timeouts);
}

int receiveMail(const Pop3Input& in, ResultLines& lines, std::string& text, const Timeouts& timeouts) {
  LineSocket socket;
  return receiveMail(in, socket, lines, text, timeouts);
}

void HeaderListing::add(std::string_view line) {
  if (!inHeader_) return;
  if (line.empty()) {
    inHeader_ = false;
    return;
  }
  const auto first = static_cast<unsigned char>(line[0]);
  if (first == ' ' || first < 0x20) {
    // A continuation: its leading blanks become one space.
    if (current_ == kNone) return;
    std::string& f = *fields_[current_];
    while (!line.empty() && (isBlank(line[0]) || static_cast<unsigned char>(line[0]) < 0x20)) line.remove_prefix(1);
    if (f.size() < kMaxHeaderField) {
      f += ' ';
      f.append(line.substr(0, kMaxHeaderField - std::min(kMaxHeaderField, f.size())));
    }
    return;
  }
  current_ = kNone;
  static constexpr std::string_view kNames[] = {"Subject:", "From:", "Date:"};
  for (int k = 0; k < 3; ++k) {
    if (fields_[k] || !startsWithNoCase(line, kNames[k])) continue;
    fields_[k] = std::string(line.substr(0, kMaxHeaderField));
    current_ = static_cast<Field>(k);
    break;
  }
}

std::optional<std::string> HeaderListing::line() const {
  std::string out;
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    if (!fields_[k]) continue;
    if (any) out += '\t';
    any = true;
    std::string text = decodeHeader(*fields_[k]);
    out += k == kDate ? normaliseDate(text) : text;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace postwick
