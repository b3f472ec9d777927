/*
 * Runs one POP3 command over a line transport. checkPop3 checks the caller's fields and parses the
 * command, server and folder, and receiveMail picks the login from the input, the URL or the netrc
 * file. pop3Dialogue then connects, starts TLS when the scheme asks for it, logs in with USER and
 * PASS, runs the command through a Session, and ends with QUIT. Session shares the transport,
 * result lines and error text with the dialogue, and once any read or write fails it sends nothing
 * more. Multi-line replies go through readData, which undoes dot-stuffing and enforces a size cap
 * and a time budget. Retrieved messages stream into temporary files, and HeaderListing builds the
 * LIST lines from TOP headers.
 */
#include "pop3/pop3.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/ascii.h"
#include "files/fileio.h"
#include "files/tempfile.h"
#include "mime/header.h"
#include "net/netrc.h"
#include "net/reply.h"
#include "net/socket.h"

namespace postwick {
namespace {

using Status = LineTransport::Status;

// appendText never grows the error past this size, and pop3Dialogue cuts the final text to it.
constexpr std::size_t kMaxErrorText = 1023;  // what the caller's error buffer holds

// Takes a NUL-terminated string and needs a non-null pointer; checkPop3 tests for null before
// calling it.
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
  // Nine digits keep v below one billion, so it fits a long. A tenth digit makes the number
  // invalid rather than cut: "1234567890" fails, while "123456789x" gives 123456789 and leaves i
  // on the x.
  if (i == start || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return false;
  value = v;
  return true;
}

// "N" or "N-M", blanks allowed around the numbers, and nothing else.
bool readStrictRange(std::string_view s, long& first, long& last, bool& hasLast) {
  std::size_t i = 0;
  if (!readNumber(s, i, first)) return false;
  while (i < s.size() && isBlank(s[i])) ++i;
  // "3-5" gives first 3, last 5, hasLast true; "3" gives last equal to first; "3-" fails because
  // no number follows the dash.
  hasLast = i < s.size() && s[i] == '-';
  last = first;
  if (hasLast && !readNumber(s, ++i, last)) return false;
  while (i < s.size() && isBlank(s[i])) ++i;
  // Anything other than trailing blanks rejects the range, so "3 4" and "3-5x" fail.
  return i == s.size();
}

// As sscanf reads "%d-%d": a first number, then "-" and a last number,
// each only when it is there.
void readLooseRange(std::string_view s, Pop3Command& c) {
  std::size_t i = 0;
  while (i < s.size() && isBlank(s[i])) ++i;
  // Only the first number may carry a minus, as %d allows. Bad text never fails here; it just
  // leaves hasFirst or hasLast unset, so "2--3" sets first to 2 and no last.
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
  // Only what still fits below kMaxErrorText is added, so reasons appended inside a loop cannot
  // grow the text without bound.
  if (error.size() < kMaxErrorText) error.append(text.substr(0, kMaxErrorText - error.size()));
}

using Clock = std::chrono::steady_clock;

// Passed to readPiece as max, so a very long message line arrives in several pieces instead of one
// large string.
constexpr std::size_t kPiece = 64 * 1024;  // bytes of a message line taken at once

// Joins the temporary file's own name to the folder text the caller gave, in retrieve.
std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Holds references to the transport, folder, result lines, error text, timeouts and limits, so all
// of them must outlive the Session. Its methods put results into lines_ and reasons into error_
// directly.
class Session {
 public:
  Session(LineTransport& link, const Folder& folder, ResultLines& lines, std::string& error, const Timeouts& t,
          const ReceiveLimits& limits)
      : link_(link), folder_(folder), lines_(lines), error_(error), t_(t), limits_(limits) {}

  // True once the server failed: a time-out, a broken connection or a
  // reply beyond the limits. Nothing more is sent on the connection then,
  // since what still comes would be read as the reply to the next command.
  bool broken() const { return broken_; }
  // Only the first failure sets timedOut_, so noData reports what broke the session and not a
  // later failure.
  void breakOff(Status why) {
    if (!broken_) timedOut_ = why == Status::Timeout;
    broken_ = true;
  }

  // Writes a command and reads its status line; false when no line came.
  bool ask(std::string_view command, std::string& reply, std::size_t limit) {
    // The reply is cleared even when nothing is sent, so a caller never sees the previous reply.
    reply.clear();
    if (broken_) return false;
    if (const Status st = link_.write(command, t_.replyMs); st != Status::Ok) {
      breakOff(st);
      return false;
    }
    return read(reply, limit);
  }
  bool read(std::string& reply, std::size_t limit) {
    reply.clear();
    if (broken_) return false;
    if (const Status st = readReply(link_, reply, limit, limit, t_.replyMs); st != Status::Ok) {
      breakOff(st);
      return false;
    }
    return true;
  }
  // Only the first character is checked ("+OK" against "-ERR"); an empty reply counts as negative.
  static bool positive(std::string_view reply) { return !reply.empty() && reply[0] == '+'; }
  std::string noData() const { return timedOut_ ? "POP3 error no data (time-out)" : "POP3 error no data"; }
  std::string failure(bool got, std::string_view reply) const {
    return got ? "POP3 error " + std::string(reply) : noData();
  }
  // Applied to the greeting and to the STLS, USER, PASS and QUIT replies before any of them can
  // reach the error text.
  static void cutLogin(std::string& reply) {
    if (reply.size() > kMaxLoginReply) reply.resize(kMaxLoginReply);
  }

  enum class Data { Whole, Broken, TooLarge };

  // Reads a multi-line reply up to its "." line, dots undone, in pieces of
  // lines of any length: take(piece, lineEnded). The reply may hold at
  // most maxMessage bytes (line ends counted as CR LF), and must come in
  // time: each wait at most replyMs, and all of it within replyMs plus a
  // second for every minBytesPerSecond bytes that came. Otherwise the
  // session is broken.
  template <class Take>
  Data readData(Take&& take) {
    if (broken_) return Data::Broken;
    const auto start = Clock::now();
    // A rate of zero is raised to one so the division below cannot be by zero; each byte then
    // grants one more second.
    const std::uint64_t rate = std::max<std::uint64_t>(limits_.minBytesPerSecond, 1);
    std::uint64_t size = 0;
    bool lineStart = true, dotted = false;
    std::size_t lineBytes = 0;
    std::string piece;
    for (;;) {
      // With replyMs 60000 and minBytesPerSecond 1000, after 500000 bytes the reply may take 60 s
      // plus 500 s in all. The extra is capped at 2^40 ms so the sum stays within the duration's
      // range.
      const auto allowed = std::chrono::milliseconds(t_.replyMs) +
                           std::chrono::milliseconds(std::min<std::uint64_t>(size * 1000 / rate, 1ull << 40));
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + allowed - Clock::now()).count();
      if (left <= 0) {
        breakOff(Status::Timeout);
        return Data::Broken;
      }
      bool ended = false;
      // Each wait is the smaller of the remaining budget and replyMs.
      const Status st = link_.readPiece(piece, kPiece, ended, static_cast<int>(std::min<long long>(left, t_.replyMs)));
      if (st != Status::Ok) {
        breakOff(st);
        return Data::Broken;
      }
      std::string_view p = piece;
      // Dot-stuffing is undone only on a line's first piece. A later piece that happens to start
      // with a dot is data.
      if (lineStart) {
        dotted = !p.empty() && p[0] == '.';
        if (dotted) p.remove_prefix(1);
        lineBytes = 0;
      }
      lineBytes += p.size();
      // The end marker is a line that held only a dot: nothing remains once it is removed. A line
      // ".." yields "." as data.
      if (ended && dotted && lineBytes == 0) return Data::Whole;
      // Each line end counts as two bytes, whatever the server sent, which matches the CR LF that
      // retrieve writes.
      size += p.size() + (ended ? 2 : 0);
      // Breaking the session is needed here because the rest of the reply stays unread on the
      // connection.
      if (size > limits_.maxMessage) {
        breakOff(Status::TooLong);
        return Data::TooLarge;
      }
      take(p, ended);
      lineStart = ended;
    }
  }

  // readData for replies that are read as lines: each line whole up to
  // kMaxDataLine bytes (the rest of a longer line is dropped).
  template <class TakeLine>
  Data readDataLines(TakeLine&& takeLine) {
    // A line's pieces are joined up to kMaxDataLine bytes and later pieces of it are dropped.
    // takeLine sees the line only once it has ended.
    std::string line;
    return readData([&](std::string_view piece, bool ended) {
      if (line.size() < kMaxDataLine) line.append(piece.substr(0, kMaxDataLine - line.size()));
      if (!ended) return;
      takeLine(line);
      line.clear();
    });
  }

  // A size of 0 means unknown and leaves out the "of N bytes" part: with a limit of 1048576,
  // tooLarge(3, 0) gives "message 3 larger than the limit of 1048576 bytes: not saved".
  std::string tooLarge(long m, std::uint64_t size) const {
    std::string text = "message " + std::to_string(m);
    if (size) text += " of " + std::to_string(size) + " bytes";
    return text + " larger than the limit of " + std::to_string(limits_.maxMessage) + " bytes: not saved";
  }

  // Returns 1 with the text after "+OK " as the only result line, which is empty for a bare "+OK",
  // or 0 with the failure in error_.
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

  // Answers LIST with STAT and "TOP n 1", not with the LIST command. STAT gives the count, and
  // each message in the range gets one line built from its header.
  int list(const Pop3Command& c) {
    std::string reply;
    const bool got = ask("STAT\r\n", reply, kMaxStatusLine);
    if (!got) {
      error_ = failure(false, reply);
      return 0;
    }
    long count = 0, size = 0;
    std::size_t i = 4;
    // The count and the total size are read after "+OK "; a positive reply without both counts as
    // a failure that quotes the reply.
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
    // With no range, every message is listed; "LIST 3" lists only 3; "LIST 2-5" lists 2 to 5,
    // clipped to the count. "LIST 0-4" starts at 1, and a last of 0, as in "LIST 3-0", lists only
    // 3.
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
    // Stops once lines_ holds kMaxResultLines, so the number visited can be smaller than the
    // range.
    for (long m = lo; m <= hi && lines_.size() < kMaxResultLines; ++m) {
      const bool ok = ask("TOP " + std::to_string(m) + " 1\r\n", reply, kMaxDataLine);
      if (!ok) {
        error_ = noData();
        break;
      }
      // A refused TOP leaves an empty entry, and the loop goes on with the next message.
      std::optional<std::string> line;
      if (positive(reply)) {
        HeaderListing listing;
        const Data d = readDataLines([&](const std::string& l) { listing.add(l); });
        // A broken read ends the loop because the session sends nothing more; messages already
        // listed keep their lines.
        if (d != Data::Whole) {
          error_ = d == Data::TooLarge ? tooLarge(m, 0) : noData();
          break;
        }
        line = listing.line();
      }
      lines_.push_back(std::move(line));
      ++visited;
    }
    return visited;
  }

  // RETR into a new "B21" file of the folder, streamed; its path in the
  // caller's terms, or nothing (with the reason appended to the error
  // text). A message that did not come whole leaves no file.
  std::optional<std::string> retrieve(long m) {
    std::string reply;
    const bool got = ask("RETR " + std::to_string(m) + "\r\n", reply, kMaxDataLine);
    if (!got || !positive(reply)) {
      appendText(error_, failure(got, reply));
      return std::nullopt;
    }
    // The file is made before the data is read. If it could not be made, the reply is still read
    // to its end so the connection stays in step, and the failure is reported afterwards.
    TempFile file(folder_.fs, "B21");
    std::string buffer;
    bool writeFailed = false;
    // After a failed write, later pieces are still read but no longer written.
    auto flush = [&] {
      if (file.fd() >= 0 && !writeFailed && !writeAllFd(file.fd(), buffer)) writeFailed = true;
      buffer.clear();
    };
    const Data d = readData([&](std::string_view piece, bool ended) {
      if (writeFailed || file.fd() < 0) return;
      buffer += piece;
      if (ended) buffer += "\r\n";
      if (buffer.size() >= 64 * 1024) flush();
    });
    // The last partial batch is written before the outcome is checked; a broken or oversized reply
    // then leaves no file anyway.
    flush();
    if (d == Data::Broken) {
      appendText(error_, noData());
      return std::nullopt;
    }
    if (d == Data::TooLarge) {
      appendText(error_, tooLarge(m, 0));
      return std::nullopt;
    }
    if (file.fd() < 0) {
      appendText(error_, "file can't create");
      return std::nullopt;
    }
    if (writeFailed) {
      appendText(error_, "file can't write");
      return std::nullopt;
    }
    file.keep();
    // The result is the folder's text in the caller's form followed by the file's name, not the
    // file system path.
    return folder_.text + baseName(file.path());
  }

  // DELE lo..hi; the number of positive replies.
  int deleteRange(long lo, long hi) {
    // An empty or non-positive range deletes nothing, and the first DELE that fails stops the
    // loop.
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
    // parsePop3Command guarantees first is at least 1 and last is not below first; the first
    // message that cannot be retrieved stops the loop.
    for (long m = c.first; m <= c.last && lines_.size() < kMaxResultLines; ++m) {
      auto path = retrieve(m);
      if (!path) break;
      lines_.emplace_back(std::move(*path));
    }
    const int saved = static_cast<int>(lines_.size());
    // lines_ starts empty and holds only the saved paths, in order, so SAVD deletes exactly the
    // messages saved. For SAVD 3-6 where message 4 fails, only 3 is saved and only 3 is deleted.
    if (c.kind == Pop3Command::Kind::SaveDelete) deleteRange(c.first, c.first + saved - 1);
    return saved;
  }

  // The sizes of messages 1 to n by LIST (0 where the server names none).
  std::vector<std::uint64_t> sizes(long n) {
    // A message the LIST reply leaves out keeps 0, which is never above the limit, so it is
    // retrieved and readData's cap applies to it.
    std::vector<std::uint64_t> out(static_cast<std::size_t>(n), 0);
    std::string reply;
    if (!ask("LIST\r\n", reply, kMaxStatusLine) || !positive(reply)) return out;
    readDataLines([&](const std::string& line) {
      std::size_t i = 0;
      long m = 0, size = 0;
      // Numbers outside 1..n are skipped, so a server that lists more messages than the capped n
      // cannot write past the vector.
      if (readNumber(line, i, m) && readNumber(line, i, size) && m >= 1 && m <= n)
        out[static_cast<std::size_t>(m - 1)] = static_cast<std::uint64_t>(size);
    });
    return out;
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
    // An unreadable count is taken as an empty mailbox; the result is still true, so QUIT is sent.
    if (reply.size() < 4 || !readNumber(reply, i, n) || !readNumber(reply, i, size)) n = 0;
    if (n > kMaxSaveAll) n = kMaxSaveAll;
    // Only a mailbox larger than the limit can hold a message that is:
    // then the sizes tell which ones stay on the server.
    std::vector<std::uint64_t> listed;
    if (n > 0 && static_cast<std::uint64_t>(size) > limits_.maxMessage) {
      listed = sizes(n);
      // A broken LIST reply sets the error, and the loop below then never starts.
      if (broken_) error_ = noData();
    }
    // Each message adds exactly one entry, a path or an empty one, so entry k is message k+1; the
    // delete loop depends on this.
    for (long m = 1; m <= n && !broken_; ++m) {
      const std::uint64_t s = listed.empty() ? 0 : listed[static_cast<std::size_t>(m - 1)];
      if (s > limits_.maxMessage) {
        appendText(error_, tooLarge(m, s));
        lines_.emplace_back();
        continue;
      }
      lines_.push_back(retrieve(m));
    }
    if (c.kind == Pop3Command::Kind::SaveAllDelete) {
      // Only messages that were saved are deleted: a message that could
      // not be saved stays on the server.
      for (std::size_t k = 0; k < lines_.size(); ++k)
        if (lines_[k] && !deleteOne(static_cast<long>(k + 1))) break;
    }
    // count is the mailbox count after the cap, not the number saved; pop3Dialogue lowers it only
    // when the session broke.
    count = static_cast<int>(n);
    return true;
  }

 private:
  LineTransport& link_;
  const Folder& folder_;
  ResultLines& lines_;
  std::string& error_;
  const Timeouts& t_;
  const ReceiveLimits& limits_;
  bool broken_ = false;
  // Chooses between the two wordings of noData.
  bool timedOut_ = false;
};

}  // namespace

// Matches on an upper-cased copy, which c.text also keeps. The prefix list only decides whether
// the text is a command at all. "LISTX" passes it and becomes List with no range, while "SAVEALLX"
// passes but matches no branch and returns with kind as constructed.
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
    // The range must start at 1 or more and must not run backwards, so "SAVE 5-2" and "DELE 0" are
    // refused.
    if (c.first < 1 || c.last < c.first) return std::nullopt;
    c.hasFirst = true;
    c.kind = u.starts_with("SAVE ")   ? Pop3Command::Kind::Save
             : u.starts_with("SAVD ") ? Pop3Command::Kind::SaveDelete
                                      : Pop3Command::Kind::Delete;
  } else if (u == "STAT") {
    c.kind = Pop3Command::Kind::Stat;
  } else if (u.starts_with("LIST")) {
    c.kind = Pop3Command::Kind::List;
    // The range is read only after a space, and loosely: text that is not a number just leaves it
    // unset.
    if (u.size() > 4 && u[4] == ' ') readLooseRange(u.substr(5), c);
  } else if (u == "SAVEALL") {
    c.kind = Pop3Command::Kind::SaveAll;
  } else if (u == "SAVEALLD") {
    c.kind = Pop3Command::Kind::SaveAllDelete;
  }
  return c;
}

// Blanks are trimmed and an optional K, M or G suffix in either case multiplies by 2^10, 2^20 or
// 2^30; "  10M " gives 10 << 20 = 10485760. More than twelve digits, any other character, or zero
// gives nothing.
std::optional<std::uint64_t> parseMessageSize(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  int shift = 0;
  switch (asciiUpper(text.back())) {
    case 'K': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    default: break;
  }
  if (shift) text.remove_suffix(1);
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v == 0) return std::nullopt;
  return v << shift;
}

// When the variable is unset or cannot be parsed, the default maxMessage in ReceiveLimits stays.
ReceiveLimits receiveLimits() {
  ReceiveLimits limits;
  if (const char* v = std::getenv(kMaxMessageVariable))
    if (auto size = parseMessageSize(v)) limits.maxMessage = *size;
  return limits;
}

namespace {
constexpr UrlScheme kPop3Schemes[] = {{"pop3s://", Security::Implicit, kPop3sPort},
                                      {"pop3://", Security::StartTls, kPop3Port}};
}  // namespace

bool isPop3Url(std::string_view text) { return isServerUrl(text, kPop3Schemes); }

std::string parsePop3Server(std::string_view text, ServerAddress& server) {
  return parseServerAddress(text, kPop3Schemes, kPop3Port, server);
}

// Outputs are assigned only after every check has passed, so a non-empty return leaves them
// unchanged. The checks run in a fixed order, and the first one that fails gives the message.
std::string checkPop3(const Pop3Input& in, Pop3Command& command, ServerAddress& server, Folder& folder) {
  if (!in.server) return "Invalid Server field";
  // With a URL the login may come from the URL and the netrc file.
  const bool url = isPop3Url(in.server);
  // A line break would let a name or password carry commands of its own.
  if ((!url && (!in.user || !*in.user)) || (in.user && hasLineBreak(in.user))) return "Invalid NAME field";
  if ((!url && (!in.password || !*in.password)) || (in.password && hasLineBreak(in.password)))
    return "Invalid PASSWORD field";
  if (!in.command || !*in.command) return "Invalid COMMAND field";
  if (!in.haveArray) return "Invalid RETARRAY field";
  auto c = parsePop3Command(in.command);
  if (!c) return "Invalid COMMAND field";
  auto f = targetFolder(in.directory);
  if (!f) return "Path is not Directory";
  ServerAddress s;
  if (std::string why = parsePop3Server(in.server, s); !why.empty()) return why;
  command = std::move(*c);
  folder = std::move(*f);
  server = std::move(s);
  return {};
}

namespace {

// The text with every occurrence of secret made "***".
void scrub(std::string& text, std::string_view secret) {
  // An empty secret would be found at position 0 every time and the loop would never end.
  if (secret.empty()) return;
  for (std::size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "***");
}

}  // namespace

int pop3Dialogue(LineTransport& transport, const ServerAddress& server, std::string_view user,
                 std::string_view password, const Pop3Command& command, const Folder& folder, ResultLines& lines,
                 std::string& text, const Timeouts& timeouts, const ReceiveLimits& limits) {
  // text serves both as the result text and as the Session's error text, so both outputs start
  // cleared.
  lines.clear();
  text.clear();
  const Endpoint& at = server.endpoint;
  if (const Status st = transport.connect(at.host, at.port, timeouts.connectMs); st != Status::Ok) {
    text = st == Status::Timeout ? "Cant't connect Server (time-out)" : "Cant't connect Server";
    return 0;
  }
  auto fail = [&](std::string why) {
    transport.close();
    text = std::move(why);
    return 0;
  };
  auto startTls = [&](std::string& why) {
    return transport.startTls(at.host, timeouts.handshakeMs, why) == Status::Ok;
  };
  std::string why;
  // Implicit TLS runs before the greeting is read, so even the greeting comes encrypted.
  if (server.security == Security::Implicit && !startTls(why)) return fail(why);

  Session s(transport, folder, lines, text, timeouts, limits);
  std::string reply;
  bool got = s.read(reply, kMaxStatusLine);
  Session::cutLogin(reply);
  if (!got || !Session::positive(reply)) return fail(s.failure(got, reply));

  if (server.security == Security::StartTls) {
    got = s.ask("STLS\r\n", reply, kMaxStatusLine);
    Session::cutLogin(reply);
    if (!got) return fail(s.noData());
    if (!Session::positive(reply)) {
      // A refused STLS ends the dialogue rather than go on to send the login without TLS.
      transport.write("QUIT\r\n", timeouts.replyMs);  // its reply is not awaited
      return fail("STLS refused: " + reply);
    }
    if (!startTls(why)) return fail(why);
  }

  int count = 0;
  bool quit = true;
  bool loggedIn = false;
  // PASS goes out only after a positive USER reply.
  got = s.ask("USER " + std::string(user) + "\r\n", reply, kMaxStatusLine);
  Session::cutLogin(reply);
  if (got && Session::positive(reply)) {
    std::string pass = "PASS " + std::string(password) + "\r\n";
    got = s.ask(pass, reply, kMaxStatusLine);
    wipe(pass);
    Session::cutLogin(reply);
    loggedIn = got && Session::positive(reply);
  }
  using Kind = Pop3Command::Kind;
  // A failed login still reaches QUIT below, unless the session broke.
  if (!loggedIn) {
    text = s.failure(got, reply);
  } else {
    switch (command.kind) {
      case Kind::Stat: count = s.stat(); break;
      case Kind::List: count = s.list(command); break;
      case Kind::Save:
      case Kind::SaveDelete: count = s.save(command); break;
      case Kind::Delete: {
        const int deleted = s.deleteRange(command.first, command.last);
        char done[64];
        // Without QUIT the server deletes nothing.
        std::snprintf(done, sizeof done, "%d message(s) deleted", s.broken() ? 0 : deleted);
        text = done;
        if (s.broken()) text += ": " + s.noData();
        break;
      }
      case Kind::SaveAll:
      // saveAll returns false only when STAT failed, and that skips QUIT.
      case Kind::SaveAllDelete: quit = s.saveAll(command, count); break;
      case Kind::Other: break;
    }
  }

  if (quit && !s.broken()) {
    got = s.ask("QUIT\r\n", reply, kMaxStatusLine);
    Session::cutLogin(reply);
    // A missing or negative QUIT reply replaces the text and makes count 0, which clears the lines
    // below.
    if (!got || !Session::positive(reply)) {
      text = s.failure(got, reply);
      count = 0;
    }
  }
  transport.close();
  // After a break, SaveAll's count becomes the number of entries up to the last saved message
  // instead of the mailbox count.
  if (s.broken() && (command.kind == Kind::SaveAll || command.kind == Kind::SaveAllDelete)) {
    // The session ended early: the lines go up to the last message saved.
    while (!lines.empty() && !lines.back()) lines.pop_back();
    count = static_cast<int>(lines.size());
  }
  // The password is masked before the text is cut to kMaxErrorText, so a password at the cut is
  // never left half shown.
  if (server.security != Security::None) scrub(text, password);
  if (text.size() > kMaxErrorText) text.resize(kMaxErrorText);
  // A zero count always returns no lines, even when some entries were filled.
  if (count == 0) lines.clear();
  return count;
}

int receiveMail(const Pop3Input& in, LineTransport& transport, ResultLines& lines, std::string& text,
                const Timeouts& timeouts, const ReceiveLimits& limits) {
  lines.clear();
  Pop3Command command;
  ServerAddress server;
  Folder folder;
  text = checkPop3(in, command, server, folder);
  if (!text.empty()) return 0;
  // Without a URL, the user and password from the input are used as they are; checkPop3 has
  // already refused empty ones and ones with line breaks.
  if (server.security == Security::None)
    return pop3Dialogue(transport, server, in.user, in.password, command, folder, lines, text, timeouts, limits);

  // A URL: the login named in the URL, else the one given; the password
  // given, else the netrc file's for that login.
  std::string user = !server.user.empty() ? server.user : std::string(in.user ? in.user : "");
  std::optional<Login> login;
  // A given password needs a user, from the URL or from the input.
  if (in.password && *in.password) {
    if (user.empty()) {
      text = "Invalid NAME field";
      return 0;
    }
    login.emplace(user, in.password);
  } else {
    if (std::string why = findLogin(server.endpoint.host, user, login); !why.empty()) {
      text = std::move(why);
      return 0;
    }
    // findLogin can succeed and still find no login; that case is reported here.
    if (!login) {
      text = "netrc: no login for " + server.endpoint.host;
      return 0;
    }
  }
  // A user from the URL or a login from the netrc file has not been through checkPop3's line-break
  // checks.
  if (hasLineBreak(login->user.c_str()) || hasLineBreak(login->password.c_str())) {
    text = "netrc: a login with a line break is refused";
    return 0;
  }
  return pop3Dialogue(transport, server, login->user, login->password, command, folder, lines, text, timeouts, limits);
}

int receiveMail(const Pop3Input& in, ResultLines& lines, std::string& text, const Timeouts& timeouts,
                const ReceiveLimits& limits) {
  // The socket transport exists only for this call.
  LineSocket socket;
  return receiveMail(in, socket, lines, text, timeouts, limits);
}

// Only the header counts: the first empty line ends it, and later lines are ignored. Subject, From
// and Date are each taken from their first occurrence only, cut to kMaxHeaderField bytes, and a
// continuation extends the field last matched.
void HeaderListing::add(std::string_view line) {
  if (!inHeader_) return;
  if (line.empty()) {
    inHeader_ = false;
    return;
  }
  const auto first = static_cast<unsigned char>(line[0]);
  // A line starting with a space or a control character (a tab included) continues the field
  // before it. A continuation after a line that matched no wanted field is dropped, since current_
  // was reset.
  if (first == ' ' || first < 0x20) {
    // A continuation: its leading blanks become one space.
    if (current_ == kNone) return;
    std::string& f = *fields_[current_];
    while (!line.empty() && (isBlank(line[0]) || static_cast<unsigned char>(line[0]) < 0x20)) line.remove_prefix(1);
    if (f.size() < kMaxHeaderField) {
      f += ' ';
      // The min keeps the subtraction from wrapping when the added space brings f to the limit.
      f.append(line.substr(0, kMaxHeaderField - std::min(kMaxHeaderField, f.size())));
    }
    return;
  }
  current_ = kNone;
  static constexpr std::string_view kNames[] = {"Subject:", "From:", "Date:"};
  for (int k = 0; k < 3; ++k) {
    // Case is ignored and the colon is part of the match, so "Subjects:" does not count as
    // Subject.
    if (fields_[k] || !startsWithNoCase(line, kNames[k])) continue;
    fields_[k] = std::string(line.substr(0, kMaxHeaderField));
    current_ = static_cast<Field>(k);
    break;
  }
}

// Fields are joined by tabs in the order Subject, From, Date, with missing ones skipped. Each
// holds its header name as it came, is decoded with decodeHeader, and the date is normalised. With
// no field at all, list stores an empty entry.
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
